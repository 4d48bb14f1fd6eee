/*
 * Runs gnome-keyring-daemon on a private session bus and points this whole process at that bus
 * until destruction. The constructor starts the bus, then the daemon, waits until the login
 * collection reports unlocked, and only then changes the environment and opens the shared GLib
 * connection. Locking, unlocking and state queries run helper commands against the bus address.
 * Prompt counting reads the log of a dbus-monitor, so countPrompts() must run before
 * promptCount(). Because the environment variable is process-wide, fixtures must not overlap
 * unless they end in reverse order.
 */
#include "support/KeyringFixture.h"

#include "support/HarnessError.h"
#include "support/RunCommand.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <cstdlib>
#include <gio/gio.h>
#include <filesystem>

namespace vorel::test {

namespace {

const char* const loginCollection = "/org/freedesktop/secrets/collection/login";

} // namespace

KeyringFixture::KeyringFixture(std::string password)
    : password_(std::move(password))
    , directory_(makeTempDir("keyring"))
    , keyringLog_("gnome-keyring-daemon", directory_ + "/keyring.log")
    , monitorLog_("dbus-monitor", directory_ + "/monitor.log")
{
    // An empty password makes the daemon ask a prompter for one, and there is no display.
    if (password_.empty()) throw HarnessError("KeyringFixture needs a non-empty password");
    for (const char* sub : {"/home", "/data", "/run"}) std::filesystem::create_directory(directory_ + sub);
    // XDG_RUNTIME_DIR is expected to be accessible to its owner alone.
    std::filesystem::permissions(directory_ + "/run", std::filesystem::perms::owner_all);

    bus_ = std::make_unique<SessionBus>(directory_);
    busAddress_ = bus_->address();

    // With --unlock the daemon reads the password from standard input, so it is handed over as a
    // file. No newline is added, as it would count as part of the password.
    writeTextFile(directory_ + "/password", password_);
    ProcessLaunch keyringLaunch;
    keyringLaunch.argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
        "--control-directory=" + directory_ + "/run/keyring"};
    // Needs busAddress_, so the bus has to be up before this.
    keyringLaunch.environment = environment();
    keyringLaunch.stdinPath = directory_ + "/password";
    keyringLaunch.stdoutPath = keyringLog_.path();
    keyring_ = std::make_unique<ChildProcess>(keyringLaunch);
    const bool ready = waitUntil([&] {
        // A daemon that has exited ends the wait early; the check after the wait tells this case
        // from success.
        if (!keyring_->running()) return true;
        try {
            return !isLocked();
        } catch (const HarnessError&) {
            return false; // not on the bus yet, or the login collection not made yet
        }
    });
    if (!ready || !keyring_->running())
        throw HarnessError("gnome-keyring-daemon did not come up unlocked:\n" + keyringLog_.tail());

    // Stays empty when the variable was not set, so that restoring can unset it rather than leave
    // an empty value.
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = previous;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);

    GError* error = nullptr;
    // GLib shares one session connection per process and picks the address when it opens it, so
    // the variable must be set first. A shared connection that is already open would be returned
    // with its old address.
    sessionBus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!sessionBus_) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        // A constructor that throws gets no destructor call, so the environment is put back here.
        if (previousAddress_) ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        throw HarnessError("cannot open the private session bus: " + message);
    }
    // GLib by default ends the process when the shared session connection closes, which would kill
    // the test run once the private bus goes away.
    g_dbus_connection_set_exit_on_close(sessionBus_, FALSE);
}

KeyringFixture::~KeyringFixture()
{
    if (previousAddress_) ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionBus_) {
        // Whoever still holds the connection (libsecret) gets errors from now on.
        g_dbus_connection_close_sync(sessionBus_, nullptr, nullptr);
        g_object_unref(sessionBus_);
    }
    // The monitor and the daemon are clients of the bus, so they stop before it does.
    monitor_.reset();
    keyring_.reset();
    bus_.reset();
    keyringLog_.printIfFailing();
}

std::vector<std::pair<std::string, std::string>> KeyringFixture::environment() const
{
    return {
        {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
        {"HOME", directory_ + "/home"},
        {"XDG_DATA_HOME", directory_ + "/data"},
        {"XDG_RUNTIME_DIR", directory_ + "/run"},
    };
}

CommandResult KeyringFixture::secretTool(std::vector<std::string> arguments, std::string input) const
{
    arguments.insert(arguments.begin(), "secret-tool");
    CommandOptions options;
    options.environment = environment();
    options.input = std::move(input);
    return runCommand(arguments, options);
}

std::string KeyringFixture::dbusSend(const std::vector<std::string>& arguments) const
{
    // --print-reply makes dbus-send wait for the answer, which isLocked() reads and promptCount()
    // relies on for its ping.
    std::vector<std::string> argv{"dbus-send", "--bus=" + busAddress_, "--print-reply",
        "--dest=org.freedesktop.secrets"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandOptions options;
    options.timeout = std::chrono::seconds(10);
    return runChecked(argv, options);
}

void KeyringFixture::lock()
{
    dbusSend({"/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
        std::string("array:objpath:") + loginCollection});
    // The call can succeed without locking, since the service may answer with a prompt to run, so
    // the state is read back.
    if (!isLocked()) throw HarnessError("the login keyring did not lock");
}

void KeyringFixture::unlock()
{
    CommandOptions options;
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}, {"PYTHONWARNINGS", "ignore"}};
    // The password goes in through standard input, which keeps it out of the argument list.
    options.input = password_;
    options.timeout = std::chrono::seconds(10);
    runChecked({"/usr/bin/python3", VOREL_TEST_SUPPORT_DIR "/keyring_unlock.py", loginCollection}, options);
    if (isLocked()) throw HarnessError("the login keyring did not unlock");
}

bool KeyringFixture::isLocked() const
{
    const std::string reply = dbusSend({loginCollection, "org.freedesktop.DBus.Properties.Get",
        "string:org.freedesktop.Secret.Collection", "string:Locked"});
    // The property arrives as printed text such as "variant boolean true". A reply with neither
    // value throws, so it is not taken for unlocked.
    if (reply.find("boolean true") != std::string::npos) return true;
    if (reply.find("boolean false") != std::string::npos) return false;
    throw HarnessError("unexpected reply about the login keyring:\n" + reply);
}

namespace {

int occurrences(const std::string& text, const std::string& word)
{
    int count = 0;
    // The search resumes after each match, so matches do not overlap: "aa" is found twice in
    // "aaaa".
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

// These follow the layout in which dbus-monitor prints a call, not the match rules given to it; a
// mismatch would leave the counts at zero.
const std::string promptCall = "interface=org.freedesktop.Secret.Prompt; member=Prompt";
const std::string pingCall = "interface=org.freedesktop.DBus.Peer; member=Ping";

} // namespace

void KeyringFixture::countPrompts()
{
    // A second call keeps the running monitor and the count so far.
    if (monitor_) return;
    ProcessLaunch launch;
    // Pings are watched as well, because promptCount() uses them as markers in the log.
    launch.argv = {"dbus-monitor", "--address", busAddress_,
        "type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'",
        "type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping'"};
    launch.stdoutPath = monitorLog_.path();
    monitor_ = std::make_unique<ChildProcess>(launch);
    // It has become a monitor once the bus took its name away again.
    if (!waitUntil([&] { return monitorLog_.text().find("NameLost") != std::string::npos || !monitor_->running(); })
        || !monitor_->running())
        throw HarnessError("dbus-monitor did not start:\n" + monitorLog_.tail());
}

int KeyringFixture::promptCount() const
{
    if (!monitor_) throw HarnessError("promptCount() before countPrompts()");
    // A ping sent now reaches the monitor after everything sent before it.
    dbusSend({"/org/freedesktop/secrets", "org.freedesktop.DBus.Peer.Ping"});
    // The log keeps earlier pings, so the wait compares against the number sent so far: the third
    // call waits for a third ping line.
    ++pings_;
    if (!waitUntil([&] { return occurrences(monitorLog_.text(), pingCall) >= pings_; }))
        throw HarnessError("dbus-monitor did not see the ping:\n" + monitorLog_.tail());
    // The total since countPrompts(), not since the last call, so a test for new prompts must
    // compare two readings.
    return occurrences(monitorLog_.text(), promptCall);
}

std::string KeyringFixture::log() const
{
    // Bus output comes first, then the daemon's; the monitor log is not included.
    return (bus_ ? bus_->log() : std::string()) + keyringLog_.text();
}

} // namespace vorel::test
