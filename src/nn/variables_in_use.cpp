// Building and changing the list of a run's variables in use.
#include "nn/variables_in_use.h"

#include "nn/buffers.h"

#include <cstdlib>

namespace quorbel {

// A NaN weight compares unequal to 0 and so is listed. The result may hold up to limit - 1
// entries, and columns needs room for them.
uint32_t list_variables_in_use(const double *weights, uint32_t limit, uint32_t *columns)
{
    uint32_t count = 0;
    for (uint32_t v = 1; v < limit; v++)
        if (weights[v] != 0.0) columns[count++] = v;
    return count;
}

bool ListedVariables::list(const double *weights, uint32_t limit)
{
    free(owned);
    if (!obtain(owned, limit)) return false;
    // in_use points into owned, so it stays valid only until the next call of list or the
    // destructor.
    in_use = {owned, list_variables_in_use(weights, limit, owned)};
    return true;
}

ListedVariables::~ListedVariables() { free(owned); }

uint32_t switch_variable_in_use(VariablesInUse from, uint32_t column, double weight,
                                uint32_t *columns)
{
    // From columns 2, 5, 9, column 5 with weight 0 gives 2, 9, and column 7 with weight 1 gives 2,
    // 5, 7, 9.
    uint32_t count = 0, i = 0;
    while (i < from.count && from.columns[i] < column) columns[count++] = from.columns[i++];
    if (i < from.count && from.columns[i] == column) i++;
    if (column >= 1 && weight != 0.0) columns[count++] = column;
    while (i < from.count) columns[count++] = from.columns[i++];
    return count;
}

}  // namespace quorbel
