// The packet format spoken with OpenSSH's own sftp-server program over pipes:
// every request frame the client builds, every reply decoded after framing
// the server's output one byte at a time.
#include "SFTP/SFTPInboundPacket.h"
#include "SFTP/SFTPPacketFramer.h"
#include "SFTP/SFTPRequestFrame.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace vorel;
using Bytes = std::vector<std::uint8_t>;
using F = SFTPRequestFrame;
using T = SFTPPacketType;

namespace {

constexpr const char* sftpServerPath = "/usr/lib/openssh/sftp-server";

// Runs sftp-server as a child process with its standard input and output on two pipes. Calls
// block, and one request is outstanding at a time, so the next packet read must be its reply.
class SFTPServerProcess {
public:
    explicit SFTPServerProcess(const std::string& folder)
    {
        // In each pair, index 0 is the end to read from and index 1 the end to write to.
        int toServer[2], fromServer[2];
        if (pipe(toServer) != 0 || pipe(fromServer) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toServer[0], 0);
            dup2(fromServer[1], 1);
            // The server's error output is discarded so that it does not mix with the test's own.
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 2);
            // The child must not keep the writing end of its own input, or it would never see the
            // end of input and the destructor would wait for ever.
            close(toServer[1]);
            close(fromServer[0]);
            // The server resolves relative paths from its working directory, so "." means this
            // folder. _exit leaves the child without running the exit handlers copied from the
            // test program.
            if (chdir(folder.c_str()) != 0) _exit(126);
            // execl returns only when it fails, so the line after it is reached just when the
            // program could not be started.
            execl(sftpServerPath, "sftp-server", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent drops the child's ends. If it kept the writing end of the output pipe, a
        // server that died would leave read() blocked instead of reporting the end.
        close(toServer[0]);
        close(fromServer[1]);
        in_ = toServer[1];
        out_ = fromServer[0];
    }
    ~SFTPServerProcess()
    {
        close(in_); // end of input ends the server
        close(out_);
        int status = 0;
        // Collects the exit status so that no zombie process is left behind.
        waitpid(pid_, &status, 0);
    }

    void send(const net::ByteBuffer& frame)
    {
        auto view = frame.readableView();
        std::size_t written = 0;
        // A pipe may take only part of a frame, so the rest is written from where the last call
        // stopped.
        while (written < view.size()) {
            const ssize_t n = write(in_, view.data() + written, view.size() - written);
            if (n <= 0) throw std::runtime_error("write to sftp-server failed");
            written += static_cast<std::size_t>(n);
        }
    }

    SFTPInboundPacket receive()
    {
        for (;;) {
            // The framer is asked before the pipe is read, since reading when a whole packet is
            // already there could block for ever. Taking single bytes puts a piece boundary at
            // each possible place in a frame.
            if (auto packet = framer_.nextPacket()) return SFTPInboundPacket::decode(*packet);
            std::uint8_t byte;
            if (read(out_, &byte, 1) != 1) throw std::runtime_error("sftp-server closed its output");
            framer_.append(net::ByteBuffer::fromBytes(std::span(&byte, 1)));
        }
    }

    SFTPResponse request(SFTPPacketType type, const F::BodyWriter& body)
    {
        // Ids start at 1 and are not reused, so a late or repeated reply cannot pass for the
        // current one.
        const std::uint32_t id = ++nextId_;
        send(F::make(type, id, body));
        const SFTPInboundPacket reply = receive();
        EXPECT_EQ(reply.kind, SFTPInboundPacket::Kind::reply);
        EXPECT_EQ(reply.id, id);
        if (!reply.response) throw std::runtime_error("no reply");
        return *reply.response;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::uint32_t nextId_ = 0;
    SFTPPacketFramer framer_;
};

// Throws on another kind of reply, so a test cannot read a code from, say, a HANDLE.
std::uint32_t statusCode(const SFTPResponse& response)
{
    auto status = response.as<SFTPResponse::Status>();
    if (!status) throw std::runtime_error("not a status reply");
    return status->code;
}

// An empty handle counts as a failure too, because the decoder returns one when a HANDLE reply is
// cut short.
Bytes handleOf(const SFTPResponse& response)
{
    auto handle = response.as<SFTPResponse::Handle>();
    if (!handle || handle->bytes.empty()) throw std::runtime_error("no handle");
    return handle->bytes;
}

} // namespace

TEST(SFTPServerConversation, everyRequestAgainstOpenSSHsSftpServer)
{
    // Without the program the child could only exit, so the test stops here with a clear reason.
    ASSERT_TRUE(std::filesystem::exists(sftpServerPath));
    // REALPATH answers with symbolic links resolved, so the root must be canonical to match it.
    const std::string root = std::filesystem::canonical(test::makeTempDir("sftp")).string();
    SFTPServerProcess server(root);

    // INIT goes through send() and not request(), because it carries no id and its answer is a
    // VERSION, not a reply.
    server.send(F::initialize());
    const SFTPInboundPacket version = server.receive();
    ASSERT_EQ(version.kind, SFTPInboundPacket::Kind::version);
    EXPECT_EQ(version.version, 3u);

    const auto realpath = server.request(T::realpath, F::pathBody("."));
    ASSERT_TRUE(realpath.as<SFTPResponse::Name>());
    EXPECT_EQ(realpath.as<SFTPResponse::Name>()->entries.at(0).filename, root);

    const std::string folder = root + "/sub folder";
    EXPECT_EQ(statusCode(server.request(T::mkdir, F::mkdirBody(folder))), 0u);
    // Creating the same folder again must be refused; only a nonzero code is asked for, not a
    // particular one.
    EXPECT_NE(statusCode(server.request(T::mkdir, F::mkdirBody(folder))), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Upload 70000 bytes in 32 KiB chunks, then read them back the same way.
    Bytes content(70000);
    // A fixed seed keeps the content the same on each run.
    std::mt19937 random(7);
    for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
    const std::string file = folder + "/data.bin";
    const Bytes writeHandle = handleOf(server.request(T::open, F::openBody(file, SFTPOpenFlags::forReplacing())));
    // The offsets are 0, 32768 and 65536, and the last chunk holds the remaining 4464 bytes.
    for (std::size_t offset = 0; offset < content.size(); offset += 32768) {
        const Bytes chunk(content.begin() + long(offset), content.begin() + long(std::min(offset + 32768, content.size())));
        EXPECT_EQ(statusCode(server.request(T::write, F::writeBody(writeHandle, offset, chunk))), 0u);
    }
    EXPECT_EQ(statusCode(server.request(T::close, F::handleBody(writeHandle))), 0u);

    const auto stat = server.request(T::stat, F::pathBody(file));
    ASSERT_TRUE(stat.as<SFTPResponse::Attrs>());
    const SFTPFileAttributes& attributes = stat.as<SFTPResponse::Attrs>()->attributes;
    EXPECT_EQ(attributes.size, 70000u);
    ASSERT_TRUE(attributes.permissions);
    // The file type sits in the top four bits of the mode; 0x8000 is a regular file.
    EXPECT_EQ(*attributes.permissions & 0xF000, 0x8000u);
    EXPECT_TRUE(attributes.mtime);

    const Bytes readHandle = handleOf(server.request(T::open, F::openBody(file, SFTPOpenFlags::forReading())));
    Bytes received;
    for (;;) {
        // The next offset is the number of bytes received so far, so a DATA reply shorter than
        // asked for leaves no gap. The end is known only from a STATUS reply with code 1.
        const auto reply = server.request(T::read, F::readBody(readHandle, received.size(), 32768));
        if (auto data = reply.as<SFTPResponse::Data>()) {
            received.insert(received.end(), data->bytes.begin(), data->bytes.end());
            continue;
        }
        EXPECT_EQ(statusCode(reply), 1u) << "end of file";
        break;
    }
    EXPECT_EQ(received, content);
    EXPECT_EQ(statusCode(server.request(T::close, F::handleBody(readHandle))), 0u);
    // The handle was closed just above, so the server must answer with code 4, a general failure,
    // and not with data.
    EXPECT_EQ(statusCode(server.request(T::read, F::readBody(readHandle, 0, 10))), 4u) << "a closed handle";

    const Bytes directory = handleOf(server.request(T::opendir, F::pathBody(folder)));
    std::vector<std::string> names;
    // READDIR takes no offset: the server remembers the position in the handle and returns a batch
    // of names each time, until a STATUS with code 1 ends the listing.
    for (;;) {
        const auto reply = server.request(T::readdir, F::handleBody(directory));
        auto name = reply.as<SFTPResponse::Name>();
        if (!name) {
            EXPECT_EQ(statusCode(reply), 1u);
            break;
        }
        for (const auto& entry : name->entries) {
            names.push_back(entry.filename);
            EXPECT_TRUE(entry.attributes.permissions);
            EXPECT_NE(entry.longname, "");
        }
    }
    // The server gives names in the folder's own order, so they are sorted. At this level "." and
    // ".." are still part of the listing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {".", "..", "data.bin"}));
    EXPECT_EQ(statusCode(server.request(T::close, F::handleBody(directory))), 0u);

    // The space and the two-byte "é" check that a path travels by its byte length.
    const std::string renamed = folder + "/renamed é.bin";
    EXPECT_EQ(statusCode(server.request(T::rename, F::renameBody(file, renamed))), 0u);
    // Code 2 means there is no such file, so the rename moved the file and did not copy it.
    EXPECT_EQ(statusCode(server.request(T::stat, F::pathBody(file))), 2u);
    EXPECT_EQ(statusCode(server.request(T::setstat, F::chmodBody(renamed, 0600))), 0u);
    struct stat info {};
    // The mode is read from the disk directly, which proves that SETSTAT changed the file and not
    // just what the server reports.
    ASSERT_EQ(::stat(renamed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The folder still holds the renamed file, so this first attempt must fail; the same request
    // succeeds once the file is removed.
    EXPECT_EQ(statusCode(server.request(T::rmdir, F::pathBody(folder))), 4u) << "not empty";
    EXPECT_EQ(statusCode(server.request(T::remove, F::pathBody(renamed))), 0u);
    EXPECT_EQ(statusCode(server.request(T::rmdir, F::pathBody(folder))), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder));
}
