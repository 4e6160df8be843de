#pragma once

// Opens /dev/null on whichever of descriptors 0, 1 and 2 the program was started
// without, so that no file the program opens later takes their place (the log would
// then receive the console's lines, or the console the log's).
void OpenMissingStandardStreams();
