/*
 * Tests how a server's host key is remembered, compared and asked about. HostKeyStore keeps
 * "host:port key" lines in a file, and VorelHostKeyDelegate looks the presented key up there: a
 * match passes at once, and otherwise a question goes to the installed asker. Questions arrive
 * through the Qt event loop, so the tests pump it with pumpUntil before they look at
 * RecordingAsker or an Outcome. The asker is shared by all delegates, so each test installs its
 * own and removes it again. Real keys and reference fingerprints come from ssh-keygen.
 */
#include "SSH/HostKeyError.h"
#include "SSH/HostKeyQuestion.h"
#include "SSH/HostKeyStore.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using namespace vorel;
using vorel::test::readTextFile;
using vorel::test::runCommand;
using vorel::test::writeTextFile;

namespace {

struct HostKey {
    std::string line;        // "ssh-ed25519 AAAA..." as a server presents it
    std::string fingerprint; // as ssh-keygen -lf prints it
};

// Makes a new key pair in its own temporary folder, so two calls give two different keys. The
// fingerprint is read from ssh-keygen's listing and not from hostKeyFingerprint, which gives the
// tests an independent value to compare with.
HostKey makeHostKey(const std::string& type = "ed25519")
{
    const std::string path = test::makeTempDir("hk") + "/host_key";
    if (runCommand({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", path}).exitCode != 0)
        throw std::runtime_error("ssh-keygen failed");
    HostKey key;
    key.line = readTextFile(path + ".pub");
    // Keeps the type and the key, and drops a comment or line feed. For "ssh-ed25519 AAAA x" the
    // first space is at 11, the search from 12 stops at 16, and the first 16 characters remain.
    key.line = key.line.substr(0, key.line.find_first_of(" \n", key.line.find(' ') + 1));
    const std::string listing = runCommand({"ssh-keygen", "-lf", path + ".pub"}).output;
    // The fingerprint is the second field of the listing. In "256 SHA256:abc x" it starts at 4 and
    // the next space is at 14, so 10 characters are taken.
    const auto start = listing.find(' ') + 1;
    key.fingerprint = listing.substr(start, listing.find(' ', start) - start);
    return key;
}

// A multiset ignores the order in which the store writes its lines but still notices a line
// written twice.
std::multiset<std::string> fileLines(const std::string& path)
{
    const std::string text = readTextFile(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "every line ends with a line feed";
    std::multiset<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.insert(text.substr(start, end - start));
    }
    return lines;
}

// Runs the calling thread's events until the condition holds or ten seconds have passed. A
// blocking wait would not do, because the questions and answers are themselves delivered as
// events.
template <class Predicate>
bool pumpUntil(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Handles events for at most 20 ms at a time, so the condition and the deadline are
        // checked again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asks once more, so a condition met in the last round still counts.
    return done();
}

// Records the questions asked; the test answers them when it wants.
struct RecordingAsker {
    // Guards both vectors. They grow together under one lock, so answers[i] belongs to
    // questions[i].
    std::mutex mutex;
    std::vector<HostKeyQuestion> questions;
    std::vector<std::function<void(bool)>> answers;

    RecordingAsker()
    {
        VorelHostKeyDelegate::setAsker([this](const HostKeyQuestion& question, std::function<void(bool)> answer) {
            std::lock_guard lock(mutex);
            questions.push_back(question);
            answers.push_back(std::move(answer));
        });
    }
    // The installed callback holds a pointer to this object, so it is taken out before the object
    // goes away.
    ~RecordingAsker() { VorelHostKeyDelegate::setAsker(nullptr); }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return questions.size();
    }
};

// The outcome of one connection's validation.
struct Outcome {
    std::mutex mutex;
    bool done = false;
    std::string error; // empty when accepted

    // The returned function points to this Outcome, which must live until the validation has
    // ended. A null failure means the key was accepted and leaves error empty.
    VorelHostKeyDelegate::Completion completion()
    {
        return [this](std::exception_ptr failure) {
            std::lock_guard lock(mutex);
            done = true;
            if (failure) {
                try {
                    // An exception_ptr can't be read directly; rethrowing it is the way to get at
                    // the text of what().
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
        };
    }
    bool finished()
    {
        std::lock_guard lock(mutex);
        return done;
    }
};

// The fingerprint in this text is that of the newly presented key, not of the key on record.
std::string changedText(const std::string& host, const std::string& fingerprint)
{
    return "HOST KEY CHANGED for " + host + ". The server's identity is different from last time (" + fingerprint
        + "). This could be a man-in-the-middle attack — connection refused. If you know the server was legitimately "
          "rebuilt, remove it from known_hosts and reconnect.";
}

const std::string rejectedText = "Host key was not trusted — connection cancelled.";

} // namespace

// Covers parsing, lookup and rewriting. Malformed lines are ignored without giving up on the rest
// of the file, and keys are compared as text, so a trailing comment makes a difference.
TEST(HostKeyStore, readsItsFileLenientlyAndComparesExactText)
{
    const HostKey a = makeHostKey();
    // A different key type, so a and b differ in their type name as well as in the key itself.
    const HostKey b = makeHostKey("ecdsa");
    const std::string path = test::makeTempDir("store") + "/known_hosts";
    writeTextFile(path, "\n"
                        "server:22 " + b.line + "\n"
                        "server:22 " + a.line + "\n"  // the later line wins
                        "  server:2222 " + b.line + "\n"
                        "no-space-line\n"
                        "trailing-space \n"
                        "\n"
                        "spaced:22 " + a.line + " comment\n"
                        "10.0.0.1:22 " + a.line); // no final line feed
    HostKeyStore store(path);
    using Kind = HostKeyStore::LookupResult::Kind;
    struct Case {
        std::string host;
        int port;
        std::string line;
        Kind kind;
    };
    // Each row follows from the file above. The port is part of the name, so server:2200 is
    // unknown although 22 and 2222 are present, and "Server" is unknown because case counts.
    // "spaced" matches only with its comment, since everything after the first space is the stored
    // key.
    const std::vector<Case> cases {
        {"server", 22, a.line, Kind::match},
        {"server", 22, b.line, Kind::changed},
        {"server", 2222, b.line, Kind::match},
        {"server", 2200, a.line, Kind::unknown},
        {"Server", 22, a.line, Kind::unknown},
        {"spaced", 22, a.line, Kind::changed},
        {"spaced", 22, a.line + " comment", Kind::match},
        {"10.0.0.1", 22, a.line, Kind::match},
        {"no-space-line", 22, a.line, Kind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        const auto result = store.lookup(c.host, c.port, c.line);
        EXPECT_EQ(result.kind, c.kind);
        // A match carries no fingerprint. The other two kinds carry that of the presented key,
        // which is the one a user has to judge.
        EXPECT_EQ(result.fingerprint, c.kind == Kind::match ? "" : hostKeyFingerprint(c.line));
    }
    EXPECT_EQ(store.lookup("server", 22, b.line).fingerprint, b.fingerprint);
    // Without a key part, or with one that isn't base64, there is nothing to hash, and a
    // placeholder is returned instead of an exception.
    EXPECT_EQ(hostKeyFingerprint("ssh-ed25519"), "SHA256:?");
    EXPECT_EQ(hostKeyFingerprint("ssh-ed25519 !!!!"), "SHA256:?");

    // Either change rewrites the file from the entries that were understood. The malformed lines
    // and the earlier server:22 line disappear, and the last line gains its line feed.
    store.remember("new", 22, b.line);
    store.forget("server", 2222);
    EXPECT_EQ(fileLines(path), (std::multiset<std::string> {"server:22 " + a.line, "spaced:22 " + a.line + " comment",
                                                            "10.0.0.1:22 " + a.line, "new:22 " + b.line}));
    // A second store on the same path proves that the new entry can be read back from disk and
    // isn't just held in memory.
    HostKeyStore reread(path);
    EXPECT_EQ(reread.lookup("new", 22, b.line).kind, Kind::match);
}

TEST(HostKeyStore, livesInTheXDGDataFolderWhateverTheDataDirectory)
{
    const std::string dataHome = test::makeTempDir("xdg-data");
    // Both variables are set before the path is asked for. They point to different folders, so the
    // assertion shows which one decides.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("VOREL_DATA_DIR", test::makeTempDir("vorel-data").c_str(), 1);
    EXPECT_EQ(HostKeyStore::defaultFilePath(), dataHome + "/Vorel/known_hosts");
    // The Vorel folder isn't created by the test; remember has to make it before it can write the
    // file.
    HostKeyStore::shared().remember("h", 22, "ssh-ed25519 AAAA");
    EXPECT_EQ(readTextFile(dataHome + "/Vorel/known_hosts"), "h:22 ssh-ed25519 AAAA\n");
}

TEST(HostKeyStore, anUnreadableFileIsSetAsideNotOverwritten)
{
    const std::string folder = test::makeTempDir("store");
    const std::string path = folder + "/known_hosts";
    // The bytes 0xff and 0xfe can't occur in UTF-8, so the file doesn't decode as text, although
    // its beginning looks like a valid entry.
    const std::string original = "server:22 ssh-ed25519 AAAA\xff\xfe\n";
    writeTextFile(path, original);
    HostKeyStore store(path);
    // No part of an undecodable file is used: even the entry that looks readable counts as
    // unknown.
    EXPECT_EQ(store.lookup("server", 22, "ssh-ed25519 AAAA").kind, HostKeyStore::LookupResult::Kind::unknown);
    store.remember("other", 22, "ssh-ed25519 BBBB");
    EXPECT_EQ(readTextFile(path), "other:22 ssh-ed25519 BBBB\n");
    // The name has a varying suffix, so it is found by pattern. Exactly one such file is expected,
    // holding the original bytes, while known_hosts itself starts afresh with the new entry.
    const QStringList aside = QDir(QString::fromStdString(folder)).entryList({"known_hosts.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readTextFile(folder + "/" + aside[0].toStdString()), original);
}

// Several connections to one new server should ask the user once. The answer is then applied to
// each waiting connection by its own key, which matters when one of them was shown a different
// key.
TEST(HostKeyTrust, concurrentFirstUseQuestionsForOneHostAreMerged)
{
    const HostKey key = makeHostKey();
    const HostKey other = makeHostKey();
    for (const bool trust : {true, false}) {
        SCOPED_TRACE(trust ? "trusted" : "cancelled");
        const std::string path = test::makeTempDir("store") + "/known_hosts";
        HostKeyStore store(path);
        RecordingAsker asker;
        // One per connection to port 2022: the first three present the same key, the last a
        // different one.
        std::array<Outcome, 4> outcomes;
        std::vector<std::thread> loops;
        // Three connections present the same key; the fourth, started once the
        // question is pending, presents a different one.
        for (int i = 0; i < 3; ++i)
            loops.emplace_back([&, i] { VorelHostKeyDelegate("fresh.host", 2022, store).validateHostKeyLine(key.line, outcomes[i].completion()); });
        // Joined before the fourth validation starts, so the pending question is certain to be
        // about the first key. The delegates were temporaries and are gone by now; the waiting
        // question doesn't depend on them.
        for (auto& loop : loops) loop.join();
        VorelHostKeyDelegate("fresh.host", 2022, store).validateHostKeyLine(other.line, outcomes[3].completion());
        // The same host on another port has to get its own question. It is left unanswered, so its
        // completion does nothing.
        VorelHostKeyDelegate("fresh.host", 2023, store).validateHostKeyLine(key.line, [](std::exception_ptr) {});

        // Five validations lead to two questions, one for port 2022 and one for 2023.
        ASSERT_TRUE(pumpUntil([&] { return asker.count() == 2; }));
        std::vector<HostKeyQuestion> questions;
        {
            std::lock_guard lock(asker.mutex);
            questions = asker.questions;
        }
        // The order of the two questions isn't assumed; the one for port 2022 is looked up, and
        // its position then selects the matching answer.
        const auto forFresh = std::find_if(questions.begin(), questions.end(), [](auto& q) { return q.port == 2022; });
        ASSERT_NE(forFresh, questions.end());
        EXPECT_EQ(forFresh->kind, HostKeyQuestion::Kind::firstUse);
        EXPECT_EQ(forFresh->fingerprint, key.fingerprint);
        // All four are still waiting, the one with the other key included, because nothing has
        // been answered yet.
        for (auto& outcome : outcomes) EXPECT_FALSE(outcome.finished());

        asker.answers[std::size_t(forFresh - questions.begin())](trust);
        ASSERT_TRUE(pumpUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); }));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(outcomes[i].error, trust ? "" : rejectedText);
        // After a yes the first key is on record, so the fourth connection fails as a changed key
        // and isn't let in by an answer given for another key. After a no it is rejected like the
        // rest.
        EXPECT_EQ(outcomes[3].error, trust ? changedText("fresh.host", other.fingerprint) : rejectedText);
        EXPECT_EQ(store.lookup("fresh.host", 2022, key.line).kind,
                  trust ? HostKeyStore::LookupResult::Kind::match : HostKeyStore::LookupResult::Kind::unknown);
        if (trust)
            EXPECT_EQ(fileLines(path), std::multiset<std::string> {"fresh.host:2022 " + key.line});
        else
            EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "nothing stored";
        EXPECT_EQ(asker.count(), 2u) << "one question per host and port";
    }
}

// Two connections meet the same replaced key and are answered differently, to show that a refusal
// affects only its own connection and leaves the file alone.
TEST(HostKeyTrust, aChangedKeyWarnsEveryConnectionAndIsReplacedOnlyWhenAccepted)
{
    const HostKey old = makeHostKey();
    const HostKey fresh = makeHostKey();
    const std::string path = test::makeTempDir("store") + "/known_hosts";
    HostKeyStore store(path);
    store.remember("rebuilt", 22, old.line);
    // Kept to compare the file byte for byte after the refusal.
    const std::string fileBefore = readTextFile(path);

    RecordingAsker asker;
    Outcome declined, accepted;
    VorelHostKeyDelegate("rebuilt", 22, store).validateHostKeyLine(fresh.line, declined.completion());
    VorelHostKeyDelegate("rebuilt", 22, store).validateHostKeyLine(fresh.line, accepted.completion());
    ASSERT_TRUE(pumpUntil([&] { return asker.count() == 2; })) << "changed-key questions are never merged";

    // Both questions concern the same host and key, so either would do for checking the texts.
    const HostKeyQuestion& question = asker.questions[0];
    EXPECT_EQ(question.kind, HostKeyQuestion::Kind::changedKey);
    EXPECT_EQ(question.messageText(), "\u26A0\uFE0E Host key changed for “rebuilt”");
    EXPECT_EQ(question.informativeText(),
              "The server at rebuilt:22 presented a DIFFERENT host key than the last time you connected. The new "
              "fingerprint is:\n\n" + fresh.fingerprint + "\n\nThis can happen if the server was legitimately rebuilt "
              "or reinstalled — but it can also mean a man-in-the-middle attack. Only trust the new key if you're sure.");
    EXPECT_EQ(question.trustButtonText(), "Forget Old Key & Trust");
    // Pressing Return on a changed key must not accept it, so trust isn't the default here, unlike
    // on first use.
    EXPECT_FALSE(question.trustIsDefault());

    asker.answers[0](false);
    ASSERT_TRUE(pumpUntil([&] { return declined.finished(); }));
    // A refused change reports the changed-key text with the new fingerprint, not the short
    // sentence for an untrusted new key.
    EXPECT_EQ(declined.error, changedText("rebuilt", fresh.fingerprint));
    EXPECT_EQ(readTextFile(path), fileBefore);

    asker.answers[1](true);
    ASSERT_TRUE(pumpUntil([&] { return accepted.finished(); }));
    EXPECT_EQ(accepted.error, "");
    // The old line is replaced and not added to: one entry remains for the host and port.
    EXPECT_EQ(fileLines(path), std::multiset<std::string> {"rebuilt:22 " + fresh.line});

    Outcome matching;
    VorelHostKeyDelegate("rebuilt", 22, store).validateHostKeyLine(fresh.line, matching.completion());
    // Checked without pumping events first, so the completion must have been called before
    // validateHostKeyLine returned.
    EXPECT_TRUE(matching.finished()) << "a match passes at once, without a question";
    EXPECT_EQ(asker.count(), 2u);
}

// Uses the entry point the SSH library calls, with a parsed key and a promise in place of a text
// line and a callback. The final lookup with the original line shows that the parsed key is turned
// back into exactly the same text.
TEST(HostKeyTrust, answersTheLibrarysQuestionThroughItsPromise)
{
    const HostKey key = makeHostKey("ecdsa");
    HostKeyStore store(test::makeTempDir("store") + "/known_hosts");
    RecordingAsker asker;
    VorelHostKeyDelegate delegate("lib.host", 22, store);
    wiressh::SSHPromise<void> first(wiressh::inlineExecutor());
    delegate.validateHostKey(wiressh::WireSSHPublicKey::initOpenSSHPublicKey(key.line), first);
    ASSERT_TRUE(pumpUntil([&] { return asker.count() == 1; }));
    EXPECT_EQ(asker.questions[0].fingerprint, key.fingerprint);
    // The promise stays open while the user decides; completing it early would let the handshake
    // go on without an answer.
    EXPECT_FALSE(first.isCompleted());
    asker.answers[0](true);
    ASSERT_TRUE(pumpUntil([&] { return first.isCompleted(); }));
    std::exception_ptr error;
    // The promise is already completed, so this only fetches its result. A null error means the
    // key was accepted.
    first.future().whenComplete([&](const wiressh::SSHResult<void>& result) { error = result.error(); });
    EXPECT_FALSE(error);
    EXPECT_EQ(store.lookup("lib.host", 22, key.line).kind, HostKeyStore::LookupResult::Kind::match);
}

// Checks the plain strings of the question. The button has a single ampersand here; doubling it
// for Qt is left to the alert.
TEST(HostKeyTrust, firstUseQuestionText)
{
    const HostKeyQuestion question {HostKeyQuestion::Kind::firstUse, "new.example", 2222, "SHA256:abc"};
    EXPECT_EQ(question.messageText(), "The authenticity of “new.example” can’t be established.");
    EXPECT_EQ(question.informativeText(),
              "This is the first time you're connecting to new.example:2222.\nIts host key fingerprint is:\n\n"
              "SHA256:abc\n\nOnly continue if you trust this server. The key will be remembered, and Vorel will warn "
              "you if it ever changes.");
    EXPECT_EQ(question.trustButtonText(), "Trust & Connect");
    EXPECT_EQ(question.cancelButtonText(), "Cancel");
    EXPECT_TRUE(question.trustIsDefault());
}

// Covers the ways a question can end without a user's answer. A missing or silent asker must count
// as a refusal, so the connection neither hangs nor gets through.
TEST(HostKeyTrust, unansweredQuestionsAndStaleQuestions)
{
    const HostKey key = makeHostKey();
    HostKeyStore store(test::makeTempDir("store") + "/known_hosts");

    // No asker installed: nothing can say "trust".
    Outcome noAsker;
    VorelHostKeyDelegate("a", 22, store).validateHostKeyLine(key.line, noAsker.completion());
    ASSERT_TRUE(pumpUntil([&] { return noAsker.finished(); }));
    EXPECT_EQ(noAsker.error, rejectedText);

    // An asker that drops its answer without calling it.
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)>) {});
    Outcome dropped;
    VorelHostKeyDelegate("b", 22, store).validateHostKeyLine(key.line, dropped.completion());
    ASSERT_TRUE(pumpUntil([&] { return dropped.finished(); }));
    EXPECT_EQ(dropped.error, rejectedText);

    // A question queued after the same key was stored is skipped.
    RecordingAsker asker;
    Outcome skipped;
    VorelHostKeyDelegate("c", 22, store).validateHostKeyLine(key.line, skipped.completion());
    // Stored before events are pumped, so the question is still queued. When its turn comes the
    // key is looked up again, now matches, and the connection passes without the asker being
    // called.
    store.remember("c", 22, key.line);
    ASSERT_TRUE(pumpUntil([&] { return skipped.finished(); }));
    EXPECT_EQ(skipped.error, "");
    EXPECT_EQ(asker.count(), 0u);
}
