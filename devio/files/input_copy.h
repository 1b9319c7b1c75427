// Input that cannot be read twice (a pipe or FIFO, a character device, a
// /proc file) is read through a copy of its own: as it is read, what comes
// is added to an unlinked temporary file under TMPDIR, and a later open of
// the same name reads that copy, going on with the input itself once past
// the copy's end. The copy takes the space of TMPDIR's file system, not
// the program's own memory (where TMPDIR is a tmpfs, that space is memory
// too), and leaves nothing behind however the program ends.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace devio::detail {

struct InputCopy;

// Whether the input open on `fd` (`st` its status) cannot be read twice.
bool read_once(int fd, const struct stat& st);

// The copy kept of the input that `st` tells of (stat of the name it is
// opened by now, whatever name the copy was started by), or null. A copy
// holds its input's inode, so the number is no other file's meanwhile.
InputCopy* copy_of(const struct stat& st);

// Starts a copy of the input just opened on `fd` (`st` its status), which
// keeps a descriptor of its own on it. Null, with errno, when none can be
// made.
InputCopy* start_copy(int fd, const struct stat& st);

// A new descriptor on the input itself, for an open file that reads the
// copy: it is what that file waits on. -1, with errno, on failure.
int reopen_input(const InputCopy& copy);

// The copy never takes a file system's last space: it stops before it
// would leave less than this share of it, or less than this much, free.
inline constexpr int copy_spare_percent = 5;
inline constexpr unsigned long long copy_spare_least = 64ULL << 20;

// What stopped a read of the copied input, other than the input itself.
enum class CopyFailure { none, writing, spare_space };

// Reads up to `size` bytes at `offset` of the input into `to`, as read(2)
// does: from the copy where it holds them, else from the input, adding what
// comes to the copy. -1 with errno on failure; `failed` then tells that the
// copy failed, not the input: writing it (errno says why), or it would
// leave its file system too little space.
ssize_t read_copied(InputCopy& copy, char* to, std::size_t size, std::size_t offset, CopyFailure& failed);

// Whether the copy holds the input up to byte `offset`, where a read may
// start.
bool copy_holds(const InputCopy& copy, std::size_t offset);

// Drops every copy: a new run of the program.
void drop_copies();

// Tests: how much space the copy's file system has, asked of `probe` in
// place of fstatvfs(2); null, the default, asks the system.
using SpaceProbe = int (*)(int fd, struct statvfs* st);
void probe_space_with(SpaceProbe probe);

// Tests: from the next copy on, its temporary file is made as where the
// file system refuses O_TMPFILE (by name, unlinked at once). Off by
// default.
void refuse_tmpfile(bool refuse);

}  // namespace devio::detail
