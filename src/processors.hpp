#pragma once

// The processors this process may run on: its affinity. What the parallel road sizes
// its workers by.
int processors_available();
