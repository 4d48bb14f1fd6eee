"""Scripted SFTP file systems for asyncssh_server.py ("sftpTree" in its config).

  crafted  "/" holds the folder "top" and a folder with an empty name;
           "/top" lists the names "../x", "a/b", "" and "ok" (files), and
           "/top/.." as a folder entry named ".."; every file reads
           "crafted\\n"
  endless  every folder holds one folder "d", without end
  stingy   "/" holds the file "big" (300,000 bytes of a counting pattern);
           every read returns at most 1,000 bytes, however many were asked
  bottomless  every folder's listing never ends: each READDIR answers 1,000
           more names and never the end of the list
"""
import stat

import asyncssh

CONTENT = b"crafted\n"


def _attrs(is_dir):
    mode = (stat.S_IFDIR | 0o755) if is_dir else (stat.S_IFREG | 0o644)
    return asyncssh.SFTPAttrs(size=0 if is_dir else len(CONTENT), permissions=mode,
                              uid=0, gid=0, atime=0, mtime=0)


def _name(name, is_dir):
    return asyncssh.SFTPName(name, attrs=_attrs(is_dir))


class _ScriptedServer(asyncssh.SFTPServer):
    def realpath(self, path):
        return b"/" if path in (b".", b"") else path

    def is_dir(self, path):
        raise NotImplementedError

    def stat(self, path):
        return _attrs(self.is_dir(path))

    lstat = stat

    def open(self, path, pflags, attrs):
        if self.is_dir(path):
            raise asyncssh.SFTPError(asyncssh.FX_FAILURE, "Is a folder")
        return path

    def read(self, file_obj, offset, size):
        return CONTENT[offset:offset + size]

    def close(self, file_obj):
        pass


class CraftedServer(_ScriptedServer):
    def is_dir(self, path):
        return path.rstrip(b"/") in (b"", b"/top")

    def listdir(self, path):
        path = path.rstrip(b"/")
        if path == b"":
            return [_name(b"top", True), _name(b"", True)]
        if path == b"/top":
            return [_name(b"../x", False), _name(b"a/b", False), _name(b"", False),
                    _name(b"ok", False)]
        raise asyncssh.SFTPError(asyncssh.FX_NO_SUCH_FILE, "No such file")


class EndlessServer(_ScriptedServer):
    def is_dir(self, path):
        return True

    def listdir(self, path):
        return [_name(b"d", True)]


BIG = bytes(i * 7 % 251 for i in range(300000))


class StingyServer(_ScriptedServer):
    def is_dir(self, path):
        return path.rstrip(b"/") == b""

    def stat(self, path):
        if self.is_dir(path):
            return _attrs(True)
        return asyncssh.SFTPAttrs(size=len(BIG), permissions=stat.S_IFREG | 0o644, uid=0, gid=0, atime=0, mtime=0)

    lstat = stat

    def listdir(self, path):
        return [asyncssh.SFTPName(b"big", attrs=self.stat(b"/big"))]

    def read(self, file_obj, offset, size):
        return BIG[offset:offset + min(size, 1000)]


class BottomlessServer(_ScriptedServer):
    def is_dir(self, path):
        return True

    def listdir(self, path):
        return [_name(b"entry", False)]

    @staticmethod
    def install():
        # The handler's READDIR answers from a list it made at OPENDIR and
        # ends with it; a listing without end needs the handler itself.
        async def readdir(self, packet):
            packet.get_string()
            names = [asyncssh.sftp.SFTPName(b"entry%d" % i, b"", asyncssh.sftp.SFTPAttrs()) for i in range(1000)]
            return names, False

        asyncssh.sftp.SFTPServerHandler._packet_handlers[asyncssh.sftp.FXP_READDIR] = readdir


TREES = {"crafted": CraftedServer, "endless": EndlessServer, "stingy": StingyServer,
         "bottomless": BottomlessServer}
