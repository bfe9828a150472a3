// Jacobi ordering: the order map lists the bodies by increasing Jacobi
// position, the central body first. The sorts work in place in the map, so
// that rebuilding the order during a run allocates nothing.
#include "core/internal.h"
#include "support/support.h"

#include <algorithm>

// Positions from..to-1 of imap: bodies from..to-1 by increasing jindex.
static void sort_positions(int32_t* imap, const int32_t* jindex, int from, int to)
{
    for (int p = from; p < to; p++)
        imap[p] = p;
    std::sort(imap + from, imap + to,
              [jindex](int32_t a, int32_t b) { return jindex[a] < jindex[b]; });
}

// imap[k] is the body whose jindex is the smallest value above the one
// chosen for k-1. Every body 1..n-1 must get a position, so duplicates and
// values of 0 or less fail.
int create_imap(int32_t* imap, const int32_t* jindex, int n)
{
    imap[0] = 0;
    sort_positions(imap, jindex, 1, n);
    for (int k = 1; k < n; k++) {
        bool taken = k > 1 && jindex[imap[k]] == jindex[imap[k - 1]];
        if (jindex[imap[k]] <= 0 || taken) {
            zrv_error(0, "Invalid jindex[]", "create_imap", nullptr);
            return 1;
        }
    }
    return 0;
}

void order_tail(int32_t* imap, const int32_t* jindex, int n, int N)
{
    sort_positions(imap, jindex, n, N);
}

int build_imap(int32_t* imap, const int32_t* jindex, int n)
{
    imap[0] = 0;
    return n > 1 ? create_imap(imap, jindex, n) : 0;
}
