#pragma once

#include "support/RunCommand.h"

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

namespace vorel {

// Where the bridge listens in the tests: the private XDG_RUNTIME_DIR's folder.
QString socketFolder();
QString socketPath();
// The raw socket client script and the python3 program file it runs under.
std::string bridgeClient();
std::string pythonProgram();

// Runs a native-messaging host as a browser does (this test program is its
// parent), with the messages framed on its standard input.
test::CommandResult runProxy(const std::string& program, const std::vector<std::string>& messages);

// The frames a host wrote, as JSON objects (a frame that is not one gives an
// empty object).
std::vector<QJsonObject> replyObjects(const std::string& framed);
// The reply lines the raw client printed (its closing "EOF n" line left out).
std::vector<std::string> replyLines(const std::string& output);

} // namespace vorel
