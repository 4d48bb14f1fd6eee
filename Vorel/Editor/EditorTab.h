#pragma once

#include "Core/ConnectionKinds.h"
#include "Core/RawValueEnum.h"

#include <QList>
#include <QString>

namespace vorel {

// The tabs of the connection editor; each kind of connection shows a fixed list.
enum class EditorTab { general, credentials, display, resources, programs, gateway, advanced, onConnect, network, port };

inline constexpr RawValueTable<EditorTab, 10> editorTabValues{{{
    {EditorTab::general, "general"}, {EditorTab::credentials, "credentials"}, {EditorTab::display, "display"},
    {EditorTab::resources, "resources"}, {EditorTab::programs, "programs"}, {EditorTab::gateway, "gateway"},
    {EditorTab::advanced, "advanced"}, {EditorTab::onConnect, "onConnect"}, {EditorTab::network, "network"},
    {EditorTab::port, "port"}}}};

// The localized title of a tab.
QString title(EditorTab tab);
// The freedesktop icon-theme name standing in for the tab's symbol.
QString iconName(EditorTab tab);
// The tabs a kind of connection shows, in order.
QList<EditorTab> editorTabs(ConnectionProtocol proto);

} // namespace vorel
