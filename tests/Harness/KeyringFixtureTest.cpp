/*
 * Checks a private keyring with its own session bus: a secret can be read back except while the
 * keyring is locked, both daemons end with the fixture object, and the bus address in the
 * environment is put back. The tests rely on scope, as closing a block is what stops the daemons.
 */
#include "support/KeyringFixture.h"
#include "support/RunCommand.h"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <thread>

namespace vorel::test {
namespace {

TEST(KeyringFixture, StoresLooksUpLocksAndUnlocks)
{
    KeyringFixture keyring;
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());

    ASSERT_TRUE(keyring.secretTool({"store", "--label=t", "service", "vorel", "account", "a"}, "s3cret").succeeded());
    EXPECT_EQ(keyring.secretTool({"lookup", "service", "vorel", "account", "a"}).output, "s3cret");

    keyring.lock();
    EXPECT_TRUE(keyring.isLocked());
    const CommandResult locked = keyring.secretTool({"lookup", "service", "vorel", "account", "a"});
    // What counts is that the secret does not appear; the exit status is left open.
    EXPECT_EQ(locked.output.find("s3cret"), std::string::npos) << locked.output;

    keyring.unlock();
    EXPECT_FALSE(keyring.isLocked());
    EXPECT_EQ(keyring.secretTool({"lookup", "service", "vorel", "account", "a"}).output, "s3cret");
}

TEST(KeyringFixture, StopsBothDaemonsAndRestoresTheBusAddress)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // The pids are kept outside the block because they are checked after the fixture is gone.
    pid_t bus = -1;
    pid_t daemon = -1;
    {
        KeyringFixture keyring;
        bus = keyring.busPid();
        daemon = keyring.keyringPid();
        EXPECT_TRUE(processAlive(bus));
        EXPECT_TRUE(processAlive(daemon));
    }
    EXPECT_FALSE(processAlive(bus));
    EXPECT_FALSE(processAlive(daemon));
    EXPECT_FALSE(processGroupAlive(bus));
    EXPECT_FALSE(processGroupAlive(daemon));
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nonexistent");
}

TEST(KeyringFixture, ItsBusGoingAwayDoesNotEndAProcessThatUsedIt)
{
    // Held past the fixture, as libsecret holds it for the life of the process.
    GDBusConnection* bus = nullptr;
    {
        KeyringFixture keyring;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
    }
    // Let GLib notice the closed connection, as a running main loop (Qt's) would.
    for (int i = 0; i < 20; ++i) {
        // FALSE keeps each step from blocking; 20 rounds of 25 ms give GLib half a second to see
        // the close.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // GLib ends the process when such a bus connection closes, unless exit-on-close is switched
    // off, so getting this far is part of the result.
    EXPECT_TRUE(g_dbus_connection_is_closed(bus));
    g_object_unref(bus);
}

} // namespace
} // namespace vorel::test
