// Load summary tables of the structural load report.
#include "solvers/MatrixOutput.h"

#include <iomanip>
#include <sstream>

#include "interface/Logging.h"

// Formats a load summary as fixed-width text: a header, one line per force direction and the
// totals. A fixed mask, not the values, decides which cells print, so a number in a masked cell
// never shows. The totals are printed as passed in, not summed from the rows.
std::string PrintLoadSummaryMatrix(Eigen::Matrix<double, 3, 6> matrix, Eigen::VectorXd totals) {
  ZCHECK_S(totals.size() == 6, "A load summary has six totals");
  // Row r carries its own force column and the two moments it can make.
  static const bool shown[3][6] = {{true, false, false, false, true, true},
                                   {false, true, false, true, false, true},
                                   {false, false, true, true, true, false}};
  static const char* const rows[3] = {"FX", "FY", "FZ"};
  std::ostringstream os;
  os << std::setw(8) << " ";
  for (const char* label : {"T1", "T2", "T3", "R1", "R2", "R3"}) os << std::setw(13) << label;
  // Four decimals make -1.2345e+03 eleven characters, which leaves a gap in a column of 13.
  os << "\n" << std::scientific << std::setprecision(4);
  for (int r = 0; r < 3; ++r) {
    os << std::setw(8) << rows[r];
    for (int c = 0; c < 6; ++c) {
      if (shown[r][c])
        os << std::setw(13) << matrix(r, c);
      else
        os << std::setw(13) << "---";
    }
    os << "\n";
  }
  os << std::setw(8) << "TOTAL";
  for (int c = 0; c < 6; ++c) os << std::setw(13) << totals[c];
  os << "\n";
  return os.str();
}
