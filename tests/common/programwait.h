#pragma once

// How long a test waits for a run of the whole program that it started as another process: its
// start, its window and its calls are many events in a row, and on a busy machine each is slower.
inline constexpr int ProgramWaitMs = 600000;
