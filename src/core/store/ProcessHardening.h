#pragma once

// Settings of the running process that keep the notes safe when something goes wrong.
// Called once at the very start of main(), before any text is read.
namespace ProcessHardening {

// - No core dump and no crash dialog: a crash must not leave deciphered notes or a
//   password in a file on disk (on Linux the process is also made non-dumpable, which
//   keeps other processes of the same user from reading its memory). Where that cannot
//   be done, a warning on standard error says so and the program runs on.
// - A file-size limit gives the normal write error (EFBIG) instead of ending the
//   process with SIGXFSZ, so a failed save is reported and the editor's text is kept.
void Apply();

} // namespace ProcessHardening
