// Counts calls of the C allocator in the test process, so that a test can
// show that a stretch of code allocates nothing. Not available under the
// sanitizers, which own the allocator; alloc_count() then returns -1.
#ifndef ZORAVY_TESTS_ALLOC_COUNTER_H
#define ZORAVY_TESTS_ALLOC_COUNTER_H

long long alloc_count();

#endif
