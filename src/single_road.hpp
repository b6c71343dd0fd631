#pragma once

#include "batch_reader.hpp"
#include "line_writer.hpp"
#include "number_reader.hpp"

// The single road: the whole input read in order from one reader, its cases counted and
// written as they come. Any input may take it, with the parallel road's result; the
// program takes it wherever the parallel road is not taken, and the fuzzers run it as
// the program does.

// Passes over a byte-order mark at the reader's start, reads the case count, then
// counts and writes the cases in input order, as many at a time as a buffer holds.
// False where the input is malformed: the lines of the cases before stay written. A
// failed write stops the run early, with true: finish_writing reports it.
bool run_single_road(number_reader& reader, line_writer& writer, pair_batch_reader read_pair_batch);
