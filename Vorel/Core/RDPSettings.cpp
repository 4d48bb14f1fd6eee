/*
 * Saves and loads the remote-desktop options through one list of fields. visitFields hands each
 * field with its key to a visitor: Writer copies the values into a JSON object, and Reader
 * overwrites the fields of a default-built record with what the object holds. Both visitors must
 * offer the same set of methods, since the same template calls them. A field added to the struct
 * is neither saved nor loaded until it has a line in visitFields.
 */
#include "Core/RDPSettings.h"

#include "Core/RawValueEnum.h"

#include <QJsonArray>

namespace vorel {

namespace {

// One place that pairs every field with its key, used by both directions.
template <typename Visitor>
void visitFields(RDPSettings& s, Visitor&& v)
{
    // The order of these lines does not shape the stored object, but it decides which of several
    // bad values is reported, because reading stops at the first exception.
    v.boolean(QStringLiteral("askCredentials"), s.askCredentials);
    v.text(QStringLiteral("gateway"), s.gateway);
    v.boolean(QStringLiteral("gatewayBypassLocal"), s.gatewayBypassLocal);
    v.boolean(QStringLiteral("reconnectIfDropped"), s.reconnectIfDropped);
    v.boolean(QStringLiteral("adminSession"), s.adminSession);
    v.boolean(QStringLiteral("swapMouseButtons"), s.swapMouseButtons);
    // A choice also passes its table, which turns the case into its raw value and back; the table
    // must belong to the field's enumeration.
    v.choice(QStringLiteral("resolution"), s.resolution, rdpResolutions);
    v.boolean(QStringLiteral("useAllMonitors"), s.useAllMonitors);
    v.boolean(QStringLiteral("startFullScreen"), s.startFullScreen);
    v.boolean(QStringLiteral("fitToWindow"), s.fitToWindow);
    v.choice(QStringLiteral("colorDepth"), s.colorDepth, rdpColorDepths);
    v.boolean(QStringLiteral("optimizeForRetina"), s.optimizeForRetina);
    v.boolean(QStringLiteral("dynamicResolution"), s.dynamicResolution);
    v.boolean(QStringLiteral("redirectPrinters"), s.redirectPrinters);
    v.boolean(QStringLiteral("redirectSmartCards"), s.redirectSmartCards);
    v.boolean(QStringLiteral("redirectMicrophone"), s.redirectMicrophone);
    v.boolean(QStringLiteral("redirectCameras"), s.redirectCameras);
    v.choice(QStringLiteral("clipboardMode"), s.clipboardMode, rdpClipboardModes);
    v.choice(QStringLiteral("audioMode"), s.audioMode, rdpAudioModes);
    v.boolean(QStringLiteral("redirectFolders"), s.redirectFolders);
    v.folders(QStringLiteral("folders"), s.folders);
    v.boolean(QStringLiteral("startProgram"), s.startProgram);
    v.text(QStringLiteral("programPath"), s.programPath);
    v.text(QStringLiteral("programWorkingDir"), s.programWorkingDir);
    v.boolean(QStringLiteral("runAfterLogin"), s.runAfterLogin);
    v.text(QStringLiteral("afterLoginCommand"), s.afterLoginCommand);
    v.integer(QStringLiteral("afterLoginDelayMs"), s.afterLoginDelayMs);
    v.boolean(QStringLiteral("gatewayUseSameCredentials"), s.gatewayUseSameCredentials);
    v.text(QStringLiteral("gatewayUsername"), s.gatewayUsername);
    v.text(QStringLiteral("gatewayDomain"), s.gatewayDomain);
    v.boolean(QStringLiteral("restrictedAdmin"), s.restrictedAdmin);
    v.text(QStringLiteral("loadBalanceInfo"), s.loadBalanceInfo);
    v.choice(QStringLiteral("keyboardLayout"), s.keyboardLayout, rdpKeyboardLayouts);
    v.choice(QStringLiteral("networkProfile"), s.networkProfile, rdpNetworkProfiles);
    v.boolean(QStringLiteral("sendNumLockOnConnect"), s.sendNumLockOnConnect);
}

// Takes its values by value or const reference, so writing leaves the visited record unchanged.
// The object is held by reference and must outlive the visitor.
struct Writer {
    QJsonObject& out;
    void boolean(const QString& key, bool value) { out.insert(key, value); }
    void text(const QString& key, const QString& value) { out.insert(key, value); }
    void integer(const QString& key, qint64 value) { out.insert(key, value); }
    template <typename E, typename Table>
    void choice(const QString& key, E value, const Table& table) { out.insert(key, table.encode(value)); }
    void folders(const QString& key, const QList<RDPFolder>& list)
    {
        QJsonArray array;
        for (const RDPFolder& folder : list) array.append(folder.toJson());
        out.insert(key, array);
    }
};

// Keeps the default in the field when the key is missing or null.
struct Reader {
    const QJsonObject& in;
    // The field's present value is the fallback, so a missing afterLoginDelayMs stays at 500 when
    // the record was just built. A stored false or 0 is a value and replaces the default.
    void boolean(const QString& key, bool& value) { value = json::optionalBool(in, key).value_or(value); }
    void text(const QString& key, QString& value) { value = json::optionalString(in, key).value_or(value); }
    void integer(const QString& key, qint64& value) { value = json::optionalInteger(in, key).value_or(value); }
    template <typename E, typename Table>
    void choice(const QString& key, E& value, const Table& table) { value = table.read(in, key).value_or(value); }
    void folders(const QString& key, QList<RDPFolder>& list)
    {
        const auto array = json::optionalArray(in, key);
        // A missing key keeps the list as it was, while a stored empty array goes on to clear it.
        if (!array) return;
        list.clear();
        for (qsizetype i = 0; i < array->size(); ++i) {
            // For the third folder this is "folders"[2], which decodingAt puts in front of the
            // error, so the message names the entry that failed.
            const QString where = QStringLiteral("\"%1\"[%2]").arg(key).arg(i);
            list.append(decodingAt(where, [&] { return RDPFolder::fromJson(json::asObject(array->at(i), where)); }));
        }
    }
};

} // namespace

QJsonObject RDPSettings::toJson() const
{
    QJsonObject object;
    // visitFields needs a record it may change, as Reader writes into it; the copy lets this const
    // method share it.
    RDPSettings copy = *this;
    visitFields(copy, Writer{object});
    return object;
}

RDPSettings RDPSettings::fromJson(const QJsonObject& object)
{
    // Starts from the struct's own defaults, which Reader keeps wherever a key is missing. If a
    // field throws, this local record is dropped and the caller gets no half-read one.
    RDPSettings settings;
    visitFields(settings, Reader{object});
    return settings;
}

} // namespace vorel
