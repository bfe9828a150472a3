// The map words a run can select: every splitting with bodycentric, Jacobi
// and modified bodycentric coordinates, at a given order, built from the
// named bits so that a test's list cannot drift from what the bits mean.
#ifndef ZORAVY_TESTS_CORE_MAP_WORDS_H
#define ZORAVY_TESTS_CORE_MAP_WORDS_H

#include "core/core.h"

#include <cstdint>
#include <vector>

inline std::vector<uint32_t> map_words(uint32_t order)
{
    const uint32_t splits[] = {ZRV_HOPT_KICK_DRIFT, ZRV_HOPT_DRIFT_KICK, ZRV_HOPT_SHIFT_DRIFT};
    const uint32_t coords[] = {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI,
                               ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED};
    std::vector<uint32_t> words;
    for (uint32_t split : splits)
        for (uint32_t coord : coords)
            words.push_back(order | split | coord);
    return words;
}

#endif
