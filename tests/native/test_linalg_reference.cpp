// The linear algebra against R: least squares against lm.fit, Cholesky
// against chol, Gram-Schmidt against qr and the sweep inverse against solve,
// on the problems that data/linalg_reference.R wrote (with a fixed seed) to
// data/linalg_reference.txt.
#include "quorbel.h"
#include "support/linalg_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using quorbel_test::OwnedMatrix;
using quorbel_test::regular_matrix;
using quorbel_test::stored_values;

// Reads reference problems from a text fixture and holds the library's results to them within a
// relative difference of 1e-10. The suite loads the problems once into a shared static list. Each
// test then walks that list, turns named matrices into library matrices, runs one routine and
// hands its output to expect_agreement. A lookup of a missing name or a malformed fixture is
// reported as a test failure rather than a crash.
constexpr double relative_tolerance = 1e-10;

struct ReferenceMatrix {
    uint32_t nrow = 0, ncol = 0;
    std::vector<double> values;  // row by row
};

struct ReferenceCase {
    std::string name;
    std::map<std::string, ReferenceMatrix> matrices;

    // Unlike the operator of std::map, this inserts nothing. A missing key fails the test and
    // yields an empty 0 x 0 matrix, static so that the returned reference stays valid after the
    // call.
    const ReferenceMatrix &operator[](const std::string &key) const
    {
        const auto found = matrices.find(key);
        if (found == matrices.end()) {
            ADD_FAILURE() << "case " << name << " has no matrix " << key;
            static const ReferenceMatrix missing;
            return missing;
        }
        return found->second;
    }
};

// Reads the fixture: "case NAME", then "NAME NROW NCOL" headers each
// followed by its values, then "end"; '#' lines are comments.
std::vector<ReferenceCase> read_reference(const char *path)
{
    std::vector<ReferenceCase> cases;
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return cases;
    }
    // One byte more than the 255 characters the reads below allow, for the terminating zero.
    char word[256];
    while (fscanf(file, "%255s", word) == 1) {
        const std::string token = word;
        if (token[0] == '#') {
            // An int, because EOF has to stay distinct from every character value.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {}
        } else if (token == "case") {
            cases.emplace_back();
            if (fscanf(file, "%255s", word) == 1) cases.back().name = word;
        } else if (token == "end") {
            // Nothing needs closing: matrices go to the latest case until the next "case" line
            // opens another.
            continue;
        } else {
            ReferenceMatrix m;
            // A matrix before the first "case" has no owner. Testing for that first also keeps
            // cases.back() below from being called on an empty vector.
            if (cases.empty() || fscanf(file, "%u %u", &m.nrow, &m.ncol) != 2) {
                ADD_FAILURE() << "malformed header at " << token;
                break;
            }
            // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
            m.values.resize(static_cast<size_t>(m.nrow) * m.ncol);
            for (double &value : m.values) {
                if (fscanf(file, "%255s", word) != 1) {
                    ADD_FAILURE() << "matrix " << token << " is short";
                    // Leaves only the value loop. The matrix is still stored, with zeros from the
                    // resize in the places that were not read.
                    break;
                }
                value = strtod(word, nullptr);
            }
            cases.back().matrices[token] = m;
        }
    }
    fclose(file);
    return cases;
}

OwnedMatrix to_matrix(const ReferenceMatrix &m)
{
    return regular_matrix(m.nrow, m.ncol, m.values);
}

// Largest elementwise relative difference; an expected 0 must be met
// exactly.
double worst_relative(const std::vector<double> &actual, const std::vector<double> &expected)
{
    // A difference in length is a failure of its own; the loop then compares the common part only.
    EXPECT_EQ(actual.size(), expected.size());
    double worst = 0.0;
    for (size_t p = 0; p < actual.size() && p < expected.size(); p++) {
        const double gap = std::fabs(actual[p] - expected[p]);
        // Expected 2 and actual 2.0002 give 0.0001. Dividing by an expected 0 is impossible, so
        // any gap there counts as HUGE_VAL, which no tolerance admits.
        worst = std::fmax(worst, expected[p] == 0.0 ? (gap == 0.0 ? 0.0 : HUGE_VAL)
                                                    : gap / std::fabs(expected[p]));
    }
    return worst;
}

class AgainstR : public testing::Test {
protected:
    // Runs once, before the first test of the suite. If the file can't be opened the list stays
    // empty and the loops in the tests have nothing to check.
    static void SetUpTestSuite() { cases = read_reference(QUORBEL_TEST_DATA "/linalg_reference.txt"); }
    // The least squares test ends on a retaining fit, so its work matrices are released here.
    static void TearDownTestSuite() { regress_ls(nullptr, nullptr, nullptr, nullptr, 0); }

    static void expect_agreement(const char *what, const ReferenceCase &c,
                                 const std::vector<double> &actual,
                                 const std::vector<double> &expected)
    {
        const double worst = worst_relative(actual, expected);
        EXPECT_LE(worst, relative_tolerance) << what << " of case " << c.name;
        // Printed for passing comparisons too, so the log shows how close each one comes to the
        // tolerance.
        printf("  %-12s %-28s worst relative difference %.3g\n", c.name.c_str(), what, worst);
    }

    // Static because googletest builds a new fixture object for each test, while the cases are
    // read only once.
    static std::vector<ReferenceCase> cases;
};

std::vector<ReferenceCase> AgainstR::cases;

TEST_F(AgainstR, FixtureHasProblemsOfSeveralShapes)
{
    // Guards the other tests, which would pass without checking anything if the list were empty.
    ASSERT_FALSE(cases.empty());
    bool wide = false, tall = false;
    for (const ReferenceCase &c : cases) {
        wide = wide || c["X"].ncol > 2;
        tall = tall || c["X"].nrow > 50;
    }
    EXPECT_TRUE(wide);
    EXPECT_TRUE(tall);
}

TEST_F(AgainstR, LeastSquaresMatchesLmFit)
{
    for (const ReferenceCase &c : cases) {
        OwnedMatrix x = to_matrix(c["X"]), y = to_matrix(c["y"]);
        // For each case: fresh work matrices, then made and kept, then reused. The 0 that opens
        // the next case drops them before the shape changes.
        for (int32_t retain : {0, 1, 1}) {
            OwnedMatrix beta = regular_matrix(x->ncol, 1), v = regular_matrix(x->ncol, 1);
            ASSERT_EQ(regress_ls(x.get(), y.get(), beta.get(), v.get(), retain), 0) << c.name;
            expect_agreement("regress_ls beta", c, stored_values(beta.get()), c["beta"].values);
            expect_agreement("regress_ls variances", c, stored_values(v.get()),
                             c["variance"].values);
        }
    }
}

TEST_F(AgainstR, CholeskyMatchesChol)
{
    for (const ReferenceCase &c : cases) {
        OwnedMatrix a = to_matrix(c["XtX"]);
        OwnedMatrix u = regular_matrix(a->nrow, a->ncol);
        ASSERT_EQ(Cholesky(a.get(), u.get()), 0) << c.name;
        expect_agreement("Cholesky", c, stored_values(u.get()), c["chol"].values);
    }
}

TEST_F(AgainstR, GramSchmidtMatchesQr)
{
    for (const ReferenceCase &c : cases) {
        OwnedMatrix x = to_matrix(c["X"]);
        OwnedMatrix q = regular_matrix(x->nrow, x->ncol), r = regular_matrix(x->ncol, x->ncol);
        // A full factorization returns -1 here, whereas regress_ls uses -1 for rank deficiency.
        // Entries are compared with their signs, so a column of Q with the opposite sign would
        // fail.
        ASSERT_EQ(gs(x.get(), q.get(), r.get(), 0), -1) << c.name;
        expect_agreement("gs Q", c, stored_values(q.get()), c["Q"].values);
        expect_agreement("gs R", c, stored_values(r.get()), c["R"].values);
    }
}

TEST_F(AgainstR, SweepInverseMatchesSolve)
{
    for (const ReferenceCase &c : cases) {
        OwnedMatrix cross = to_matrix(c["XtX"]);
        // sweep overwrites cross with its inverse, while matrix_invert below writes to a separate
        // matrix.
        ASSERT_EQ(sweep(cross.get(), nullptr), 0) << c.name;
        expect_agreement("sweep (X'X)^-1", c, stored_values(cross.get()),
                         c["XtX_inverse"].values);

        OwnedMatrix a = to_matrix(c["A"]);
        OwnedMatrix inverse = regular_matrix(a->nrow, a->ncol);
        ASSERT_EQ(matrix_invert(a.get(), inverse.get(), 0), 0) << c.name;
        expect_agreement("matrix_invert A", c, stored_values(inverse.get()),
                         c["A_inverse"].values);
    }
}

TEST_F(AgainstR, SweepAllButLastMatchesLmFitAndSolve)
{
    for (const ReferenceCase &c : cases) {
        OwnedMatrix cross = to_matrix(c["XyXy"]);
        // cross is the cross-product of X with y appended, so its order is p + 1.
        const uint32_t p = cross->ncol - 1;
        ASSERT_EQ(sweep_all_but_last(cross.get()), 1) << c.name;
        std::vector<double> beta, leading;
        for (uint32_t i = 0; i < p; i++) {
            // For p = 2 the order is 3: beta sits at positions 2 and 5, and the leading block at
            // 0, 1, 3 and 4. The last row is not compared.
            beta.push_back(cross->data[i * (p + 1) + p]);
            for (uint32_t j = 0; j < p; j++) leading.push_back(cross->data[i * (p + 1) + j]);
        }
        expect_agreement("sweep_all_but_last beta", c, beta, c["beta"].values);
        expect_agreement("sweep_all_but_last block", c, leading, c["XtX_inverse"].values);
    }
}

}  // namespace
