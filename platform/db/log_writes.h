#pragma once

namespace zv::db {

// The name of the file layer the connections open their files through: the
// system's own, except that the frames a transaction appends to a file's
// write-ahead log are gathered and written in large pieces. The engine writes
// each frame as two small writes (header, page); a receive run wrote tens of
// thousands of them, each a system call.
//
// Gathered frames reach the file before anything can see them: when the
// transaction's commit frame is complete (before the commit is published to
// other connections), and before any read, flush, size query, truncation or
// close of the log. A crash can therefore only lose frames of a transaction
// that had not committed, as without gathering.
const char *GatheredLogVfs();

} // namespace zv::db
