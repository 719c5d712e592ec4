#pragma once

#include <QtGlobal>

// Every bound on bytes that come from outside (a socket or a file), in one
// place. Each is generous for a real interview day and small enough that a
// hostile peer or file cannot exhaust the machine.
namespace kelvor::limits {

// One text on a link: an entry message of 30 judges x 21 columns with long
// marks is about 15 KB; a display or countdown text is under 200 bytes.
inline constexpr qsizetype kLinkMessageBytes = 64 * 1024;

// Entry clients connected to Kelvor at once (one per further room, plus
// reconnects that the network has not yet reported closed).
inline constexpr int kEntryConnections = 64;

// Connections that have not yet proved themselves (no validly signed
// message, or with old clients allowed no well-formed one): at most this
// many at once, the oldest closed for a newer one, and at most this many
// from one address (further ones are refused). Proven connections do not
// count here, so a paired room always finds a slot.
inline constexpr int kEntryUnprovenConnections = 16;
inline constexpr int kEntryUnprovenPerAddress = 4;

// A new entry connection must prove itself within this time or is closed.
inline constexpr int kEntryAdmissionMs = 5000;

// Receipts of confirmations kept in memory until a save's commit writes
// them; this many waiting are written in a commit of their own.
inline constexpr int kUnsavedReceipts = 256;

// Senders connected to a display program at once (Kelvor and Voxen rooms);
// a new connection beyond it closes the one silent for longest, so the
// sending program's reconnect always finds room.
inline constexpr int kDisplayConnections = 16;

// A connection on which no complete message arrives for this long is closed
// (bytes that never make a message do not count); the entry client
// reconnects at its next save, Kelvor's display links reconnect at once.
inline constexpr int kEntryIdleMs = 10 * 60 * 1000;
inline constexpr int kDisplayIdleMs = 10 * 60 * 1000;

// A message without an end of its own (an old client's unsigned entry, a
// display or countdown text) is complete when no more bytes arrive for this
// long. Signed messages end with their signature and never wait. An old
// client's unsigned entry text has no end of its own: any mark may still
// grow ("9" then "5"), so it waits for the whole interval, which covers a
// LAN's retransmissions of a lost segment (200 ms at first, then doubling).
inline constexpr int kEntryQuietMs = 1000;
inline constexpr int kDisplayQuietMs = 60;

// Lines the remote-entry log keeps; the oldest go first, so a flood of
// refused messages cannot grow Kelvor's memory without end.
inline constexpr int kEntryLogLines = 10000;

// A candidate workbook (.xlsx or .xls): the file, one unpacked part of an
// .xlsx, and what the sheet may hold. An interview of several subjects of
// 10,000 candidates each fits well inside.
inline constexpr qint64 kWorkbookFileBytes = 64 * 1024 * 1024;
inline constexpr qint64 kWorkbookPartBytes = 128 * 1024 * 1024;
inline constexpr int kWorkbookRows = 100000;
inline constexpr int kWorkbookColumns = 32;
inline constexpr int kWorkbookSharedStrings = 500000;
inline constexpr int kWorkbookCellCharacters = 4000;
// An old .xls workbook is read by a child process (kelvor-xls-reader): what
// it may hand back, and how long it may take.
inline constexpr qint64 kWorkbookXlsOutputBytes = 256LL * 1024 * 1024;
inline constexpr qint64 kWorkbookXlsMs = 120 * 1000;

// An exchange archive or backup being unpacked: the number of entries, one
// entry's size (declared and actual), all entries together, and how much
// larger than its packed form an entry may be (a zip bomb is far above).
inline constexpr qint64 kArchiveEntries = 64;
inline constexpr qint64 kArchiveEntryBytes = 1024LL * 1024 * 1024;
inline constexpr qint64 kArchiveTotalBytes = 2LL * 1024 * 1024 * 1024;
inline constexpr qint64 kArchiveCompressionRatio = 200;

// One exchange table file: its bytes, columns, rows and cells (rows times
// columns; the widest table has 36 columns). Rows are decoded one at a time
// as they are read, so a table in memory takes about what its file takes.
// Files of the first format (JSON) are expanded whole by the JSON reader and
// have a smaller bound of their own.
inline constexpr qint64 kTableFileBytes = 512LL * 1024 * 1024;
inline constexpr qint64 kTableFileJsonBytes = 64LL * 1024 * 1024;
inline constexpr int kTableFileColumns = 64;
inline constexpr int kTableFileRows = 2000000;
inline constexpr qint64 kTableFileCells = 40000000;

// An INI file (peer address files, Kelvor.ini, Grid.ini) read into memory.
inline constexpr qint64 kIniFileBytes = 4 * 1024 * 1024;

// The judges' tablet page: a message (one WebSocket frame or message) and
// the head of an HTTP request; the page's own messages are a few hundred bytes.
inline constexpr qsizetype kTabletMessageBytes = 4096;
inline constexpr qsizetype kTabletRequestHeadBytes = 8192;

}  // namespace kelvor::limits
