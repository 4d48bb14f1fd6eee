/*
 * Maps tabs to their titles and icon names, and kinds of connection to the tabs they show. The
 * functions keep no state. A new tab needs an entry in both tab switches, and it appears in the
 * editor only once editorTabs() lists it for some kind.
 */
#include "Editor/EditorTab.h"

#include <QCoreApplication>

namespace vorel {

QString title(EditorTab tab)
{
    const char* text = "";
    switch (tab) {
    case EditorTab::general: text = "General"; break;
    case EditorTab::credentials: text = "Credentials"; break;
    case EditorTab::display: text = "Display"; break;
    case EditorTab::resources: text = "Local resources"; break;
    case EditorTab::programs: text = "Programs"; break;
    case EditorTab::gateway: text = "Gateway"; break;
    case EditorTab::advanced: text = "Advanced"; break;
    case EditorTab::onConnect: text = "On connect"; break;
    case EditorTab::network: text = "Network"; break;
    case EditorTab::port: text = "Serial port"; break;
    }
    // The switch only picks the English source text. The lookup happens here on each call, so the
    // result follows the translators installed at that moment.
    return QCoreApplication::translate("ConnectionEditor", text);
}

QString iconName(EditorTab tab)
{
    switch (tab) {
    case EditorTab::general: return QStringLiteral("gearshape");
    case EditorTab::credentials: return QStringLiteral("key");
    case EditorTab::display: return QStringLiteral("display");
    case EditorTab::resources: return QStringLiteral("externaldrive");
    case EditorTab::programs: return QStringLiteral("square.grid.2x2");
    case EditorTab::gateway: return QStringLiteral("point.3.connected");
    case EditorTab::advanced: return QStringLiteral("slider.horizontal.3");
    case EditorTab::onConnect: return QStringLiteral("terminal");
    case EditorTab::network: return QStringLiteral("cable.connector");
    // This is the same name as for the network tab. No kind of connection lists both tabs, so the
    // two icons do not appear side by side.
    case EditorTab::port: return QStringLiteral("cable.connector");
    }
    return {};
}

QList<EditorTab> editorTabs(ConnectionProtocol proto)
{
    switch (proto) {
    case ConnectionProtocol::ssh:
        return {EditorTab::general, EditorTab::credentials, EditorTab::onConnect, EditorTab::network};
    case ConnectionProtocol::rdp:
        return {EditorTab::general, EditorTab::credentials, EditorTab::display, EditorTab::resources,
                EditorTab::programs, EditorTab::gateway, EditorTab::advanced};
    case ConnectionProtocol::serial:
        return {EditorTab::general, EditorTab::port};
    }
    // Reached only for a value outside the three kinds; the general tab alone is then shown.
    return {EditorTab::general};
}

} // namespace vorel
