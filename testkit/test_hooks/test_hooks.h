// Program hooks for test executables: trace lines are collected in a buffer the tests read.
#pragma once

#include <string>

// Every line handed to vIoTraceWrite since the last clear, concatenated.
const std::string &test_trace_text();
void test_trace_clear();
