# The wire reader under hostile input: the stored corpus as a plain test, and the fuzz target.
set(_protocol_tests ${CMAKE_CURRENT_LIST_DIR})
velvane_test(protocol_fuzz_corpus_test
  SOURCES ${_protocol_tests}/fuzz_corpus_test.cpp
  DEPS velvane::protocol
  LABELS core)
target_compile_definitions(protocol_fuzz_corpus_test INTERFACE
  VELVANE_PROTOCOL_FUZZ_CORPUS="${_protocol_tests}/fuzz_corpus")

# libFuzzer target (clang, -DVELVANE_BUILD_FUZZ=ON): the datagram decoder, every record reader,
# the reassembler and the text rules, for a bounded time over the seed corpus.
velvane_fuzz(protocol_fuzz
  SOURCES ${_protocol_tests}/protocol_fuzz.cpp
  DEPS velvane::protocol
  CORPUS ${_protocol_tests}/fuzz_corpus
  SECONDS 60)
