#pragma once

namespace vorel {

// Called once at the start of a program that moves files over SSH, before its
// threads start.
//
// File transfers allocate and free packet buffers of 32–64 KiB on the network
// threads, and each thread has a heap of its own. By default the C library
// hands a heap's free top back to the kernel as soon as it passes 128 KiB,
// so nearly every buffer freed is returned with madvise and faulted in again
// by the next one. Each return also interrupts the process's other CPUs to
// flush their address caches. Measured on an upload over loopback, the network
// thread spent most of its time there, and moved half of what OpenSSH's sftp
// moves.
//
// Keeping a few MiB at each heap's top bounds what is kept, per heap, and
// stops that churn.
void tuneHeapForBulkTransfers() noexcept;

} // namespace vorel
