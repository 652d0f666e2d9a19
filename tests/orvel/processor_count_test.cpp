// The cgroup processor quota read from a cgroup file system laid out in a scratch directory.
#include "host/orvel/support/processor_count.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/orvel_process.h"

namespace {

// GoogleTest builds a new fixture for each test, so the groups one test lays out are not seen by
// the other.
class ProcessorQuota : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.created()); }
  std::string root() const { return scratch_.path("cgroup"); }
  // `directory` must begin with a slash, as it is appended straight to root(). A failed ASSERT
  // here leaves only this helper, not the test that called it.
  void put(const std::string &directory, const std::string &file, const std::string &text) {
    ASSERT_EQ(std::system(("mkdir -p '" + root() + directory + "'").c_str()), 0);
    orvel_test::write_file(root() + directory + "/" + file, text);
  }

 private:
  orvel_test::ScratchDirectory scratch_{"processor_count_test"};
};

// A parent set to "max" sets no limit, so the child's 3 stands; once the parent allows 100000 /
// 100000 = 1, that smaller value wins. With "max" alone there is no quota.
TEST_F(ProcessorQuota, CgroupTwoTakesTheSmallestQuotaUpThePath) {
  put("/job/step", "cpu.max", "250000 100000\n");  // 2.5 processors: 3
  put("/job", "cpu.max", "max 100000\n");
  EXPECT_EQ(orvel::cgroup_processor_quota("0::/job/step\n", root()), 3u);
  put("/job", "cpu.max", "100000 100000\n");
  EXPECT_EQ(orvel::cgroup_processor_quota("0::/job/step\n", root()), 1u);
  put("/free", "cpu.max", "max 100000\n");
  EXPECT_EQ(orvel::cgroup_processor_quota("0::/free\n", root()), std::nullopt);
}

// The memory line has to be passed over for the one listing cpu, whose whole controller list names
// the directory. 400000 / 100000 gives 4, and a quota of -1 means no limit.
TEST_F(ProcessorQuota, CgroupOneReadsTheCpuController) {
  put("/cpu,cpuacct/slice", "cpu.cfs_quota_us", "400000\n");
  put("/cpu,cpuacct/slice", "cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(orvel::cgroup_processor_quota("4:memory:/x\n2:cpu,cpuacct:/slice\n", root()), 4u);
  put("/cpu,cpuacct/open", "cpu.cfs_quota_us", "-1\n");
  put("/cpu,cpuacct/open", "cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(orvel::cgroup_processor_quota("2:cpu,cpuacct:/open\n", root()), std::nullopt);
}

TEST(UsableProcessors, AtLeastOneAndNoMoreThanOnline) {
  const unsigned usable = orvel::usable_processors();
  EXPECT_GE(usable, 1u);
  EXPECT_LE(usable, static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace
