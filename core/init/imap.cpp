// Jacobi ordering: the order map lists the bodies by increasing Jacobi
// position, the central body first.
#include "core/internal.h"
#include "support/support.h"

#include <algorithm>
#include <vector>

// imap[k] is the body whose jindex is the smallest value above the one
// chosen for k-1. Every body 1..n-1 must get a position, so duplicates and
// values of 0 or less fail. Sorting gives that order in n log n.
int create_imap(int32_t* imap, const int32_t* jindex, int n)
{
    imap[0] = 0;
    std::vector<int32_t> order;
    for (int j = 1; j < n; j++)
        order.push_back(j);
    std::stable_sort(order.begin(), order.end(),
                     [jindex](int32_t a, int32_t b) { return jindex[a] < jindex[b]; });
    for (size_t k = 0; k < order.size(); k++) {
        bool taken = k > 0 && jindex[order[k]] == jindex[order[k - 1]];
        if (jindex[order[k]] <= 0 || taken) {
            zrv_error(0, "Invalid jindex[]", "create_imap", nullptr);
            return 1;
        }
        imap[k + 1] = order[k];
    }
    return 0;
}

void order_tail(int32_t* imap, const int32_t* jindex, int n, int N)
{
    std::vector<int32_t> tail;
    for (int j = n; j < N; j++)
        tail.push_back(j);
    std::stable_sort(tail.begin(), tail.end(),
                     [jindex](int32_t a, int32_t b) { return jindex[a] < jindex[b]; });
    for (size_t k = 0; k < tail.size(); k++)
        imap[n + k] = tail[k];
}

int build_imap(int32_t* imap, const int32_t* jindex, int n)
{
    imap[0] = 0;
    return n > 1 ? create_imap(imap, jindex, n) : 0;
}
