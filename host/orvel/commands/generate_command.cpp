// orvel generate: makes the instance of a seed and a track and writes it as DIMACS or JSON.
#include <memory>
#include <optional>
#include <string>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_json.h"
#include "challenges/satisfiability/text_output.h"
#include "host/formats/dimacs_writer.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/inputs/instance_arguments.h"
#include "host/orvel/support/output_file.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {

namespace {

namespace sat = orvel_challenges::satisfiability;

struct GenerateSettings {
  std::string seed;
  std::string track;
  std::string format = "dimacs";
  std::optional<std::string> output;
};

int run_generate(const GenerateSettings &settings) {
  // Arguments first, then the instance, and only then the output file: a run that fails
  // before writing leaves any existing file untouched.
  const sat::Challenge challenge = generated_instance(seed_argument(settings.seed), settings.track);

  // A path that cannot be opened is a bad argument; a write that fails later is a failure.
  std::optional<OutputFile> opened;
  try {
    opened.emplace(settings.output);
  } catch (const std::runtime_error &error) {
    throw UsageError(std::string("--output: ") + error.what());
  }
  OutputFile &file = *opened;
  try {
    sat::TextOutput out(file.sink());
    if (settings.format == "json") {
      sat::write_challenge_json(challenge, out);
      out.put('\n');
    } else {
      formats::write_dimacs(challenge, out);
    }
    out.flush();
    file.close();
  } catch (const OutputError &) {
    // A partial instance is no instance: a file made by this run goes again; a path that was
    // there before (a device, a file the user named) is left alone.
    file.discard_created();
    throw;
  }
  return 0;
}

}  // namespace

Subcommand add_generate_command(CLI::App &orvel) {
  auto settings = std::make_shared<GenerateSettings>();
  CLI::App *command = orvel.add_subcommand(
      "generate", "Generate a satisfiability instance from a seed and a track");
  command->footer(
      "The same seed and track give the same instance on every machine.\n"
      "Exit status: 0 written, 1 the instance could not be made, 2 bad arguments (a track\n"
      "without variables, an output file that cannot be created), 7 a write failed (a file\n"
      "this run created is removed again; a path that existed before is left in place).\n"
      "Examples:\n"
      "  orvel generate --seed 0100000000000000000000000000000000000000000000000000000000000000 "
      "\\\n"
      "                 --track variable_count=1000,clause_ratio_permille=4200 --output "
      "uf1000.cnf\n"
      "  orvel generate --seed 0700000000000000000000000000000000000000000000000000000000000000 "
      "\\\n"
      "                 --track variable_count=100,clause_ratio_permille=4200 | orvel solve -");
  command
      ->add_option(
          "--seed", settings->seed,
          "The instance seed: 64 hexadecimal digits, byte 0 first.\n"
          "Example: --seed 0100000000000000000000000000000000000000000000000000000000000000")
      ->required()
      ->type_name("HEX64");
  command
      ->add_option("--track", settings->track,
                   "The generator parameters: variable_count=N,clause_ratio_permille=R (R/1000\n"
                   "clauses of three literals per variable). Example: --track "
                   "variable_count=1000,clause_ratio_permille=4200")
      ->required()
      ->type_name("TRACK");
  command
      ->add_option(
          "--format", settings->format,
          "Output form: dimacs (default; 'c seed', 'p cnf' and one clause a line) or json\n"
          "(the Challenge JSON form). Example: --format json")
      ->check(CLI::IsMember({"dimacs", "json"}))
      ->type_name("FORMAT");
  command
      ->add_option("--output", settings->output,
                   "Write to FILE instead of standard output. Example: --output uf1000.cnf")
      ->type_name("FILE");
  return Subcommand{command, [settings] { return run_generate(*settings); }};
}

}  // namespace orvel
