// A row that another program deleted under the purge is told as such, not
// as a damaged file.
#include <gtest/gtest.h>

#include "jet/error.h"
#include "jobs/view_error.h"
#include "shell/untrapped_error.h"

namespace {

TEST(UntrappedError, ARowDeletedByAnotherProgramIsDeletedByAnotherUser) {
  const jobs::ViewError error("Data2", jobs::ViewOperation::Delete,
                              "select * from trabajos where planing = 0", jobs::ViewFault::Engine, "gone",
                              jet::Error(jet::ErrorCode::RowDeleted, "c.mdb", "row 5:3 has been deleted", 5));
  const std::string text = shell::untrapped_error_text(error);
  EXPECT_NE(text.find("otro usuario ha borrado el registro"), std::string::npos) << text;
  EXPECT_EQ(text.find("da\xc3\xb1"
                      "ado"),
            std::string::npos)
      << text;
}

}  // namespace
