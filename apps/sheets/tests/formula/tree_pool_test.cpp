#include "formula/tree_pool.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formula/parser.h"

namespace sheets::formula {
namespace {

// Trees made while a pool is in use live in it, across many blocks and with deep spines; trees made
// after it ends come from the heap and outlive it; a nested pool hands the outer one back.
TEST(TreePool, TreesLiveInThePoolInUseOnly) {
  std::string chain = "A1";
  for (int i = 0; i < 20000; ++i) chain += "+1";
  TreePtr from_heap;
  {
    TreePool pool;
    std::vector<TreePtr> pooled;
    {
      const TreePool::Use use(pool);
      for (int i = 0; i < 5000; ++i) {
        pooled.push_back(make_tree(parse_formula("CONCATENATE(A" + std::to_string(i + 1) + ",\"-\",B1)")));
      }
      {
        TreePool inner;
        const TreePool::Use nested(inner);
        const TreePtr short_lived = make_tree(parse_formula("1+2"));
        ASSERT_TRUE(*short_lived);
      }
      pooled.push_back(make_tree(parse_formula(chain)));
    }
    from_heap = make_tree(parse_formula("A1*3"));
    ASSERT_TRUE(*pooled.front());
    const auto& call = std::get<CallExpr>((*pooled.front())->node);
    EXPECT_EQ(call.name, "CONCATENATE");
    EXPECT_EQ(std::get<std::string>(call.args[1]->node), "-");
    EXPECT_EQ(std::get<BinaryExpr>((*pooled.back())->node).op, BinaryOp::Add);
    // One tree replaced while the pool lives, as an edit of a cell does.
    pooled.front() = make_tree(parse_formula("LEN(C1)"));
    EXPECT_EQ(std::get<CallExpr>((*pooled.front())->node).name, "LEN");
  }
  ASSERT_TRUE(*from_heap);
  EXPECT_EQ(std::get<BinaryExpr>((*from_heap)->node).op, BinaryOp::Mul);
}

}  // namespace
}  // namespace sheets::formula
