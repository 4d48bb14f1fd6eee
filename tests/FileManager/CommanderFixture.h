#pragma once

#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/TransferFeedback.h"
#include "SessionTestSupport.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace vorel::test {

// What the desktop would have heard.
class RecordingFeedback final : public TransferFeedback {
public:
    void playCompleteSound() override { ++sounds; }
    bool isApplicationActive() const override { return active; }
    void notify(const QString& title, const QString& body) override { notices.push_back(title + u'|' + body); }

    int sounds = 0;
    bool active = true;
    std::vector<QString> notices;
};

// A model connected to a real server with a trusted host key and a user key,
// a hand-driven clock, and recorders for the editor and the preview.
struct CommanderHarness {
    CommanderHarness(const std::string& host, int port, const std::string& hostKeyLine, const std::string& userKeyPath,
                     WalkLimits limits = {});

    // Connects and waits for the first listing.
    void connect();
    // Lists a folder and waits for it.
    void open(const std::string& path);
    // Waits until no operation of the model is busy and every job has ended.
    bool settle();
    void answerNextQuestion(SFTPCommanderModel::ConflictChoice choice);
    const TransferJob* job(const QUuid& id) const;
    const SFTPItem* remoteItem(const std::string& name) const;

    ManualClock clock;
    std::shared_ptr<RecordingFeedback> feedback = std::make_shared<RecordingFeedback>();
    std::vector<QString> opened;
    std::vector<SFTPCommanderModel::PreviewRequest> previews;
    std::unique_ptr<SFTPCommanderModel> model;
};

// The text of a file, or "<missing>".
std::string contentsOf(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

} // namespace vorel::test
