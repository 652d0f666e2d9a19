// What a batch knows of its instances beyond their clauses: the digests that identify an
// instance however it is named, compressed or formatted, the verdict it is known to have (a
// "c status" comment or an --expected line) and the answers counted against it, and the
// processors a batch pins its calls to.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/bench/expected_verdicts.h"
#include "host/orvel/bench/instance_identity.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/support/core_list.h"
#include "host/orvel/support/file_digest.h"
#include "host/orvel/support/usage_error.h"
#include "tests/support/orvel_process.h"

namespace {

using orvel::BenchRecord;

orvel_challenges::satisfiability::Challenge parsed(const std::string &text) {
  return orvel::read_challenge_bytes(std::make_shared<const std::string>(text), "x.cnf");
}

// The normalisation as stated: comment and header lines left out, runs of white space as one
// space, trimmed.
std::string normalised_by_text(const std::string &dimacs) {
  std::string kept, out;
  std::size_t pos = 0;
  while (pos < dimacs.size()) {
    std::size_t end = dimacs.find('\n', pos);
    if (end == std::string::npos) end = dimacs.size();
    const std::string line = dimacs.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != 'c' && line[first] != 'p') kept += line + "\n";
  }
  for (char c : kept) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(InstanceIdentity, ClauseDigestIgnoresCommentsHeaderAndLayout) {
  const std::vector<std::string> copies = {
      "c one instance\np cnf 3 2\n1 -2 0\n2 3 0\n",
      "c the same, laid out otherwise\r\nc status SAT\r\np  cnf 3 2\r\n 1\t-2  0 2\r\n3 0\r\n",
  };
  std::string digest;
  for (const std::string &text : copies) {
    const auto challenge = parsed(text);
    EXPECT_EQ(orvel::normal_clause_text(challenge), normalised_by_text(text)) << text;
    EXPECT_EQ(orvel::normal_clause_text(challenge), "1 -2 0 2 3 0");
    const std::string clauses = orvel::clauses_sha256(challenge);
    EXPECT_EQ(clauses, orvel::sha256_hex("1 -2 0 2 3 0"));
    if (!digest.empty()) EXPECT_EQ(clauses, digest);
    digest = clauses;
  }
  // Another clause order is another text, so another instance.
  const auto swapped = parsed("p cnf 3 2\n2 3 0\n1 -2 0\n");
  EXPECT_NE(orvel::clauses_sha256(swapped), digest);
  // Hashed in pieces, a large instance gives the digest of its whole text.
  std::string big = "p cnf 1000 20000\n";
  for (int i = 0; i < 20000; ++i)
    big += std::to_string(i % 1000 + 1) + " -" + std::to_string((i * 7) % 1000 + 1) + " 0\n";
  const auto large = parsed(big);
  EXPECT_EQ(orvel::clauses_sha256(large), orvel::sha256_hex(normalised_by_text(big)));
}

TEST(ExpectedVerdicts, StatusCommentsAndVerdictFiles) {
  const std::pair<const char *, std::optional<std::string>> comments[] = {
      {"c status SAT\np cnf 1 1\n1 0\n", "SAT"},
      {"c a family\nc status: UNSAT\np cnf 1 1\n1 0\n", "UNSAT"},
      {"c status = unsatisfiable\n", "UNSAT"},
      {"c status=SATISFIABLE\n", "SAT"},
      {"c status UNKNOWN\np cnf 1 1\n1 0\n", std::nullopt},
      {"p cnf 1 1\n1 0\nc status SAT\n", std::nullopt},  // after the first clause: not looked at
      {"c statistics SAT\n", std::nullopt},
  };
  for (const auto &[text, verdict] : comments)
    EXPECT_EQ(orvel::status_comment(text), verdict) << text;

  const orvel_test::ScratchDirectory scratch("expected_verdicts");
  ASSERT_TRUE(scratch.created());
  const std::string file = scratch.path("verdicts.txt");
  orvel_test::write_file(file, "# family, verdict\nsub/a.cnf SAT\nb.cnf unsat\n\nc.cnf UNKNOWN\n" +
                                   std::string(64, 'f') + " UNSAT\n");
  const std::vector<orvel::ExpectedVerdict> verdicts = orvel::read_expected_verdicts(file);
  ASSERT_EQ(verdicts.size(), 3u);  // the UNKNOWN line is no verdict
  EXPECT_EQ(verdicts[1].verdict, "UNSAT");
  EXPECT_EQ(verdicts[1].source, file + ":3");
  ::mkdir(scratch.path("sub").c_str(), 0755);
  orvel_test::write_file(scratch.path("sub/a.cnf"), "p cnf 1 1\n1 0\n");
  auto of = [&](const std::string &path, const std::string &digest) {
    const orvel::ExpectedVerdict *v = orvel::expected_verdict_of(verdicts, file, path, digest, "");
    return v ? v->verdict : std::string("none");
  };
  EXPECT_EQ(of(scratch.path("sub/a.cnf"), ""), "SAT");          // from the list's directory
  EXPECT_EQ(of("elsewhere/b.cnf", ""), "UNSAT");                // by file name
  EXPECT_EQ(of("renamed.cnf", std::string(64, 'f')), "UNSAT");  // by digest
  EXPECT_EQ(of("c.cnf", ""), "none");
  for (const char *bad : {"a.cnf\n", "a.cnf SAT extra\n", "a.cnf maybe\n"}) {
    orvel_test::write_file(file, bad);
    EXPECT_THROW(orvel::read_expected_verdicts(file), orvel::UsageError) << bad;
  }
}

TEST(ExpectedVerdicts, TheTableCountsAnswersAgainstThem) {
  // One file expected SAT, one UNSAT, one unknown; each run twice.
  std::vector<BenchRecord> records;
  const std::pair<std::optional<std::string>, std::string> runs[] = {
      {"SAT", "solved"},   {"SAT", "unsolved"},      {"UNSAT", "unsolved"},
      {"UNSAT", "solved"}, {std::nullopt, "solved"}, {std::nullopt, "faulty_report"}};
  for (const auto &[expected, outcome] : runs) {
    BenchRecord r;
    r.file = "f.cnf";
    r.directory = "d/";
    r.expected = expected;
    r.outcome = outcome;
    r.solved = outcome == "solved";
    r.fuel_consumed = 10;
    records.push_back(r);
  }
  const orvel::TrackSummary s = orvel::summarize(records).at(0);
  EXPECT_EQ(s.expected_runs, 4u);
  EXPECT_EQ(s.correct, 2u);  // the solved runs not expected UNSAT
  EXPECT_EQ(s.wrong, 2u);    // a solution of an instance expected UNSAT, a faulty report
  EXPECT_EQ(s.unknown(), 2u);
  EXPECT_DOUBLE_EQ(s.solve_rate(), 3.0 / 4.0);  // 3 solved of the 4 runs that can be solved
  const orvel::SummaryCells cells = orvel::summary_cells({s});
  EXPECT_EQ(cells.rows[0][3], "rate");
  EXPECT_EQ(cells.rows[1][3], "75.0%");
  EXPECT_EQ(cells.rows[0][4], "correct");
  EXPECT_EQ(cells.rows[1][5], "2");
  // Without a known verdict the table has no verdict columns.
  for (BenchRecord &r : records) r.expected.reset();
  const orvel::SummaryCells plain = orvel::summary_cells(orvel::summarize(records));
  EXPECT_EQ(std::count(plain.rows[0].begin(), plain.rows[0].end(), "correct"), 0);
  // The fields go into the line and come back.
  records[0].instance_sha256 = std::string(64, 'a');
  records[0].clauses_sha256 = std::string(64, 'b');
  records[0].expected = "UNSAT";
  records[0].core = 3;
  const BenchRecord back = orvel::bench_record_from_json(orvel::to_json(records[0]));
  EXPECT_EQ(back.instance_sha256, records[0].instance_sha256);
  EXPECT_EQ(back.clauses_sha256, records[0].clauses_sha256);
  EXPECT_EQ(back.expected, "UNSAT");
  EXPECT_EQ(back.core, 3u);
}

TEST(CoreList, ListsAndRangesOfAllowedProcessors) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<unsigned> mine;
  for (unsigned c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) mine.push_back(c);
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(orvel::parse_core_list(std::to_string(mine[0])), std::vector<unsigned>{mine[0]});
  if (mine.size() >= 3 && mine[1] == mine[0] + 1)
    EXPECT_EQ(orvel::parse_core_list(std::to_string(mine[2]) + "," + std::to_string(mine[0]) + "-" +
                                     std::to_string(mine[1])),
              (std::vector<unsigned>{mine[2], mine[0], mine[1]}));
  for (const std::string &bad :
       {std::string(""), std::string("a"), std::string("3-1"), std::string("0,,1"),
        std::to_string(mine[0]) + "," + std::to_string(mine[0]), std::string("100000")})
    EXPECT_THROW(orvel::parse_core_list(bad), orvel::UsageError) << bad;
}

}  // namespace
