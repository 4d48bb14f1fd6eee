// The editor named in the settings is a desktop entry, started with the file
// as its one argument and never through a shell.
#include "Core/UserDefaults.h"
#include "FileManager/DesktopOpener.h"

#include "SessionTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;

TEST(DesktopOpener, TheChosenEditorGetsTheFileAsOneArgumentUntouchedByAShell)
{
    const std::string folder = makeTempDir("editor");
    const std::string record = folder + "/arguments";
    // Each argument is printed in brackets on its own line, so a split path would show. The output
    // goes to a temporary name and is then renamed, because the wait below checks only that the
    // record exists and must not find it half written.
    writeTextFile(folder + "/editor.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + record + ".tmp\nmv " +
                                             record + ".tmp " + record + "\n");
    ::chmod((folder + "/editor.sh").c_str(), 0755);
    writeTextFile(folder + "/editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=" + folder + "/editor.sh --edit %f\n");
    UserDefaults::setValue("vorel.defaultEditorApp", QString::fromStdString(folder + "/editor.desktop"));

    // A shell would break this name at the spaces and the semicolon and run touch, leaving PWNED
    // in the working directory.
    const std::string file = folder + "/a file; touch PWNED $(id) `id`.txt";
    writeTextFile(file, "x");
    openInDefaultEditor(QString::fromStdString(file));
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(record); }));
    // `--edit` stays an argument of its own, while `%f` becomes the whole path.
    EXPECT_EQ(readTextFile(record), "[--edit]\n[" + file + "]\n");
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
}
