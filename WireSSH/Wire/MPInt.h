#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Bytes.h"

namespace wiressh {

// The content of an SSH mpint for an unsigned big-endian magnitude: one 0x00
// goes in front when the top bit of the first byte is set, so the value stays
// positive; an empty array stays empty.
Bytes sshMPIntBytes(ByteView magnitude);

// Drops the leading zero bytes, keeping the last byte of an all-zero value.
Bytes withoutLeadingZeros(ByteView magnitude);

// Writes a non-negative integer as an SSH mpint string: leading zero bytes
// dropped (zero is an empty mpint), then sshMPIntBytes. Returns the bytes written.
std::size_t writeSSHPositiveMPInt(vorel::net::ByteBuffer& buffer, ByteView magnitude);

} // namespace wiressh
