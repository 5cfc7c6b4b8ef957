# Fails the test that stands for an interop check whose tool is missing.
message(FATAL_ERROR "${MESSAGE}")
