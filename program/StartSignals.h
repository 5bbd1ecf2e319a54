#pragma once
// The signal dispositions the program sets at its start, before it writes any file.

// A write past the file-size limit (`ulimit -f`, a limits setting) then fails with EFBIG, as on a full disk,
// and the writer says what it lost, in place of SIGXFSZ ending the process where it stands.
void IgnoreFileSizeSignal();
