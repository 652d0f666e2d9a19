// orvel solve: runs the plug-in once on a challenge, in a child process, checks every report
// against the clauses and prints what the platform would see.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/seed_text.h"
#include "challenges/satisfiability/solution_data_text.h"
#include "challenges/satisfiability/solution_text.h"
#include "host/formats/input_text.h"
#include "host/orvel/call/call_arguments.h"
#include "host/orvel/call/call_figures.h"
#include "host/orvel/call/call_report.h"
#include "host/orvel/call/isolated_call.h"
#include "host/orvel/call/outcome.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/inputs/instance_arguments.h"
#include "host/orvel/support/counted.h"
#include "host/orvel/support/file_identity.h"
#include "host/orvel/support/usage_error.h"
#include "host/orvel/support/utf8_text.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Runs the plug-in once on one challenge and prints what came of it. run_solve settles the call
// settings, obtains the challenge through load_instance, loads the plug-in, and passes both to
// run_isolated, which yields a CallOutcome. The printer chosen by name from kOutputForms then
// writes that outcome to stdout, and its return value becomes the exit status. The printers fetch
// most figures by key through call_figure, so labels and number formats are shared between the
// text and competition forms. add_solve_command binds the options to one SolveSettings object that
// the returned closure reads after parsing.
struct SolveSettings {
  std::optional<std::string> file;
  std::optional<std::string> seed;
  std::optional<std::string> track;
  // Has to stay a name found in kOutputForms: output_form answers an unknown name with the first
  // row instead of an error.
  std::string format = "text";
  CallArguments call;
  InputLimit input_limit;
};

// The challenge and the words that name where it came from.
struct Instance {
  sat::Challenge challenge;
  std::string origin;
};

// Accepts three combinations: FILE, FILE with --seed, and --seed with --track. FILE together with
// --track is refused, and so is a lone --seed or a lone --track. The seed text is converted before
// any input is read, so both paths below share the one converted value.
Instance load_instance(const SolveSettings &settings) {
  std::optional<sat::Seed> seed;
  if (settings.seed) seed = seed_argument(*settings.seed);
  if (settings.file) {
    if (settings.track)
      throw UsageError("give either FILE (with or without --seed) or --seed and --track, not both");
    // --seed replaces the file's own seed: the same clauses searched from another start.
    // A pipe or FIFO that gives nothing keeps the call waiting no longer than its --timeout.
    InputLimit limit = settings.input_limit;
    limit.wait_seconds = settings.call.timeout_seconds;
    Instance instance{read_challenge_input(*settings.file, limit),
                      formats::display_name(*settings.file)};
    if (seed) instance.challenge.seed = *seed;
    return instance;
  }
  if (!settings.seed || !settings.track)
    throw UsageError(
        "no challenge: give a FILE (DIMACS or JSON, '-' for standard input) or both --seed and "
        "--track");
  // The check above has ensured that settings.seed was given, and that is the condition under
  // which `seed` was filled, so both optionals dereferenced here hold a value.
  return Instance{generated_instance(*seed, *settings.track),
                  "generated from track " + *settings.track};
}

// Copies through iterators, element by element, so the two vectors need not have the same element
// type.
sat::Solution to_solution(const std::vector<uint8_t> &assignment) {
  sat::Solution solution;
  solution.assignment.assign(assignment.begin(), assignment.end());
  return solution;
}

// A figure as a person reads it, alone ("28028666") or after its label ("budget 10000").
std::string shown(const CallOutcome &outcome, std::string_view key) {
  // The text can be empty when the outcome holds no such figure. The printers rely on that: they
  // test shown(...).empty() to leave a line out or to word it differently.
  const Figure &figure = call_figure(key);
  return figure_text(figure, figure.of(outcome));
}
std::string labelled(const CallOutcome &outcome, std::string_view key) {
  return std::string(call_figure(key).label) + " " + shown(outcome, key);
}
// The same with the label after the value ("10.777 ms in the plug-in").
std::string followed_by_label(const CallOutcome &outcome, std::string_view key) {
  return shown(outcome, key) + " " + std::string(call_figure(key).label);
}

// Besides printing, returns the exit status, as every printer in kOutputForms does. The layout
// depends on have_globals: with them the fuel, signature and memory lines are complete, without
// them only what is still known is printed.
int print_text(const Instance &instance, const CallOutcome &outcome, double timeout) {
  const sat::Challenge &challenge = instance.challenge;
  std::printf("instance    %s\n", instance.origin.c_str());
  std::printf("            %s, %s, seed %s\n",
              counted(challenge.variable_count, "variable").c_str(),
              counted(challenge.clauses.size(), "clause").c_str(),
              sat::seed_to_hex(challenge.seed).c_str());
  std::printf("result      %s\n", describe_outcome(outcome, challenge, timeout).c_str());
  if (const std::string left = describe_leftovers(outcome); !left.empty())
    std::printf("left over   %s\n", left.c_str());
  if (outcome.have_globals) {
    std::printf("fuel used   %s (%s, %s)\n", shown(outcome, "fuel_consumed").c_str(),
                labelled(outcome, "fuel_budget").c_str(),
                labelled(outcome, "fuel_remaining").c_str());
    std::printf("signature   %s\n", shown(outcome, "runtime_signature").c_str());
    std::printf("memory      %s, %s, %s\n", labelled(outcome, "total_memory_usage").c_str(),
                labelled(outcome, "max_memory_usage").c_str(),
                labelled(outcome, "curr_memory_usage").c_str());
    // orvel reads these from the plug-in's exported globals; it does not measure them.
    std::printf(
        "            (fuel, signature and memory are the plug-in's own counters, and the time in "
        "the plug-in its process's own report)\n");
  } else {
    // Killed at its timeout: the fuel it had settled by then, read from its memory.
    if (const std::string fuel = shown(outcome, "fuel_consumed"); !fuel.empty())
      std::printf("fuel used   at least %s (settled before the call was killed; budget %lld)\n",
                  fuel.c_str(), static_cast<long long>(outcome.fuel_budget));
    // Without the globals the signature is shown only if the outcome says that one was printed;
    // otherwise the line is left out rather than filled with a meaningless value.
    if (outcome.printed_signature)
      std::printf("signature   %s\n", shown(outcome, "runtime_signature").c_str());
  }
  // The child sends the time in the plug-in when the call ends; a call killed or crashed before
  // then has only its wall time.
  const std::string plugin_time = shown(outcome, "plugin_seconds").empty()
                                      ? "not known in the plug-in (the call never ended)"
                                      : followed_by_label(outcome, "plugin_seconds");
  std::printf("time        %s, %s\n", plugin_time.c_str(),
              followed_by_label(outcome, "wall_seconds").c_str());
  if (!shown(outcome, "cpu_seconds").empty())
    std::printf("kernel      %s, %s (counted by the kernel for the call's processes)\n",
                followed_by_label(outcome, "cpu_seconds").c_str(),
                followed_by_label(outcome, "peak_rss_bytes").c_str());
  std::printf("reports     %s\n", shown(outcome, "reports").c_str());
  // The status depends on the outcome alone, not on what was printed. The JSON form returns the
  // same one, while the competition form uses a mapping of its own.
  return outcome_of(outcome).exit_status();
}

// Builds the object without printing it. ordered_json keeps insertion order, so the order of the
// statements is the order of the keys in the output. Many keys are written only under a condition,
// so a reader of the JSON has to test for their presence rather than expect a null or a zero.
nlohmann::ordered_json to_json(const Instance &instance, const CallOutcome &outcome,
                               double timeout) {
  const sat::Challenge &challenge = instance.challenge;
  nlohmann::ordered_json out;
  out["instance"] = escape_invalid_utf8(instance.origin);  // a file name need not be UTF-8
  out["variable_count"] = challenge.variable_count;
  out["clause_count"] = challenge.clauses.size();
  out["seed"] = sat::seed_to_hex(challenge.seed);
  out["outcome"] = std::string(outcome_of(outcome).name());
  out["solved"] = outcome.solved();
  out["description"] = describe_outcome(outcome, challenge, timeout);
  if (outcome.have_globals) out["figures_source"] = "the plug-in's exported globals";
  put_figures(out, outcome);
  // Restricted to calls that returned: only there does an unsuccessful entry point mean that the
  // plug-in itself reported failure. A call that ended in another way is told by the outcome and
  // description keys.
  if (outcome.end == CallEnd::returned && !outcome.entry_point_success)
    out["error"] = outcome.message;
  if (outcome.faulty_report) {
    out["faulty_report"] = *outcome.faulty_report;
    out["fault"] = outcome.fault;
  }
  if (outcome.containment) out["containment"] = containment_name(*outcome.containment);
  if (outcome.leftovers.count != 0) {
    out["leftover_processes"] = outcome.leftovers.count;
    out["leftover_names"] = outcome.leftovers.names;
  }
  if (outcome.signal != 0) out["signal"] = outcome.signal;
  // An exit status is given just for these two ends, so that a call which ended otherwise, for
  // example by a signal, does not show a status that says nothing about it.
  if (outcome.end == CallEnd::exited || outcome.end == CallEnd::setup_failed)
    out["exit_status"] = outcome.exit_status;
  // The platform's forms of a solution, only when there is one: what a host would hand on. The
  // last report of an unsolved call (the all-false baseline, or a faulty one) is no solution and
  // goes under a key of its own.
  if (outcome.reports > 0 && !outcome.last_assignment.empty()) {
    // Converted once, because the same text serves both the solution key and the last_report key
    // below.
    const sat::Solution solution = to_solution(outcome.last_assignment);
    const std::string solution_text = sat::write_solution_text(solution);
    // The solution key depends on solved() and not on the presence of an assignment, so a script
    // can take the key itself as proof of a solved call. solution_data needs the globals as well,
    // since its fuel, signature and memory fields are taken from them.
    if (outcome.solved()) {
      out["solution"] = solution_text;
      if (outcome.have_globals) {
        const sat::SolutionData data{solution, outcome.fuel_consumed(), outcome.runtime_signature(),
                                     outcome.globals.total_memory_usage,
                                     outcome.globals.max_memory_usage};
        // The writer returns JSON as text. Parsing it again nests it as an object; assigning the
        // text directly would give one long escaped string. Parsing into ordered_json also keeps
        // the field order the writer chose.
        out["solution_data"] = nlohmann::ordered_json::parse(sat::write_solution_data_json(data));
      }
    }
    // Written for solved calls too, where its assignment repeats the solution text. An inner list
    // whose elements are all pairs starting with a string becomes a JSON object, so an element of
    // another shape added here would turn the whole value into an array.
    out["last_report"] = {{"report", outcome.reports},
                          {"satisfies_every_clause", outcome.last_report_satisfies},
                          {"assignment", solution_text}};
  }
  return out;
}

int print_json(const Instance &instance, const CallOutcome &outcome, double timeout) {
  const nlohmann::ordered_json out = to_json(instance, outcome, timeout);
  // Indents by two spaces and leaves non-ASCII characters as they are. The replace handler
  // matters: by default dump throws on a string that is not valid UTF-8, and that would lose the
  // whole result over one bad byte in, say, a message or a process name.
  std::puts(out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return outcome_of(outcome).exit_status();
}

// "v" lines of at most about 80 characters, the last one ending in 0.
void print_assignment_lines(const std::vector<uint8_t> &assignment) {
  // Every line starts with "v" and is printed once the next literal no longer fits. An empty
  // assignment skips the loop and gives just "v 0".
  std::string line = "v";
  for (std::size_t i = 0; i < assignment.size(); ++i) {
    // Variables are numbered from 1, because 0 ends the list and has no sign. The values {1, 0}
    // become " 1" and " -2", so the output is "v 1 -2 0".
    std::string literal = (assignment[i] ? " " : " -") + std::to_string(i + 1);
    // The length is tested before appending, so a literal is never split. With all variables true,
    // the first line holds 1 to 28 and is 76 characters long; " 29" would make it 79, so it starts
    // the next line.
    if (line.size() + literal.size() > 78) {
      std::puts(line.c_str());
      line = "v";
    }
    line += literal;
  }
  // The closing " 0" takes two characters and obeys the same limit. A line of 77 characters would
  // grow to 79, so it is printed as it is and "v 0" follows alone.
  if (line.size() + 2 > 78) {
    std::puts(line.c_str());
    line = "v";
  }
  std::puts((line + " 0").c_str());
}

// Each line begins with the letter that solver-output readers go by: "c" for comments, "s" for the
// verdict and "v" for the assignment. Anything added for people has to be on a "c" line, or such a
// reader may take it for part of the answer.
int print_competition(const Instance &instance, const CallOutcome &outcome, double timeout) {
  const sat::Challenge &challenge = instance.challenge;
  std::printf("c orvel solve %s\n", instance.origin.c_str());
  std::printf("c %s, %s\n", counted(challenge.variable_count, "variable").c_str(),
              counted(challenge.clauses.size(), "clause").c_str());
  std::printf("c %s\n", describe_outcome(outcome, challenge, timeout).c_str());
  if (const std::string left = describe_leftovers(outcome); !left.empty())
    std::printf("c left over: %s\n", left.c_str());
  // Bare numbers on 'c' lines, for scripts that read them.
  const auto number = [&](std::string_view key) {
    return figure_number(call_figure(key).of(outcome));
  };
  const auto label = [](std::string_view key) { return std::string(call_figure(key).label); };
  const auto named = [&](std::string_view key) { return label(key) + " " + number(key); };
  if (outcome.have_globals)
    std::printf("c fuel %s, %s, memory %s %s %s\n", number("fuel_consumed").c_str(),
                named("runtime_signature").c_str(), named("total_memory_usage").c_str(),
                named("max_memory_usage").c_str(), named("curr_memory_usage").c_str());
  const std::string plugin_time = number("plugin_seconds").empty()
                                      ? "not known " + label("plugin_seconds")
                                      : number("plugin_seconds") + " s " + label("plugin_seconds");
  std::printf("c time %s, %s s %s; reports made: %s\n", plugin_time.c_str(),
              number("wall_seconds").c_str(), label("wall_seconds").c_str(),
              number("reports").c_str());
  const Outcome result = outcome_of(outcome);
  // Every outcome but solved is reported as UNKNOWN, faults included; the exit status tells them
  // apart. UNSATISFIABLE is never printed, since a run that finds no solution does not prove that
  // none exists.
  std::puts(result == Outcome::solved ? "s SATISFIABLE" : "s UNKNOWN");
  if (result == Outcome::solved) print_assignment_lines(outcome.last_assignment);
  return result.competition_exit_status();
}

// The output forms of --format. A new form is a printer above and a row here: its name, its
// words in --format's help, and the printer, which returns solve's exit status (the Outcome's,
// outcome.h, for the form).
struct OutputForm {
  std::string_view name;
  std::string_view help;
  // Called through the table by run_solve, so all printers must keep this exact signature, even
  // one that has no use for the timeout.
  int (*print)(const Instance &instance, const CallOutcome &outcome, double timeout);
};
// The order matters: the first row is what output_form falls back on, and the help lists the rows
// in this order. The names also feed the --format check, so a new row is accepted on the command
// line without further changes.
constexpr OutputForm kOutputForms[] = {
    {"text", "(default): a summary for a person", print_text},
    {"json",
     "one object with every figure, the Solution and SolutionData text forms when solved and the "
     "last report made under last_report",
     print_json},
    {"competition",
     "'s SATISFIABLE' and 'v' lines (exit 10) or 's UNKNOWN' (exit 0), figures on 'c' lines",
     print_competition},
};

// The reference points into the constant table, so it stays valid for the whole run.
const OutputForm &output_form(const std::string &name) {
  for (const OutputForm &form : kOutputForms)
    if (form.name == name) return form;
  return kOutputForms[0];  // --format admits only the names of the table
}

// "NAME: words; NAME: words.", folded into lines for the help.
std::string output_forms_help() {
  std::string text, line;
  for (const OutputForm &form : kOutputForms) {
    // A help text that opens with a parenthesis follows the name without a colon, as in "text
    // (default): a summary for a person;". The last row is recognised by its address and ends in a
    // full stop instead of a semicolon.
    const std::string entry = std::string(form.name) + (form.help.front() == '(' ? " " : ": ") +
                              std::string(form.help) +
                              (&form == std::end(kOutputForms) - 1 ? "." : ";");
    std::size_t start = 0;
    while (start < entry.size()) {
      const std::size_t space = entry.find(' ', start);
      const std::string word =
          entry.substr(start, space == std::string::npos ? std::string::npos : space - start);
      start = space == std::string::npos ? entry.size() : space + 1;
      // The extra 1 is the joining space. An empty line takes any word, so one longer than 80
      // characters gets a line to itself instead of looping or being cut. `line` is not cleared
      // between rows, so the forms run on as one paragraph.
      if (!line.empty() && line.size() + 1 + word.size() > 80) {
        text += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
  }
  // The last line is still unflushed when the loop ends. Its newline also puts the "Example:" that
  // add_solve_command appends on a line of its own.
  return text + line + "\n";
}

std::vector<std::string> output_form_names() {
  std::vector<std::string> names;
  for (const OutputForm &form : kOutputForms) names.emplace_back(form.name);
  return names;
}

// The order decides which error a user sees first: call settings, then the challenge, then the
// plug-in. With both a bad challenge and a plug-in that cannot be loaded, the exception about the
// challenge wins and kExitPluginNotLoaded is not reached.
int run_solve(const SolveSettings &settings) {
  const CallSettings call = call_settings(settings.call);
  const Instance instance = load_instance(settings);
  const std::optional<PluginFile> plugin = load_plugin_or_report(settings.call);
  if (!plugin) return kExitPluginNotLoaded;
  CallSettings child_settings = call;
  child_settings.forward_stderr = true;
  // The instance outlives the call: the pointer owns nothing.
  const std::optional<FileIdentity> loaded = identity_of(plugin->path());
  // The file identity is taken just before this call and compared right after it, so the warning
  // covers the time in which the child runs. The empty deleter keeps the shared_ptr from freeing a
  // challenge that lives on this stack frame.
  const CallOutcome outcome =
      run_isolated(*plugin, child_settings,
                   std::shared_ptr<const sat::Challenge>(&instance.challenge, [](auto *) {}));
  // A file overwritten in place under a running call can crash it (SIGBUS): say so beside the
  // outcome, which is no longer that of the file that was loaded.
  if (loaded && identity_of(plugin->path()) != loaded)
    std::fprintf(stderr, "orvel: warning: %s\n", plugin_changed_note(plugin->path()).c_str());

  const int status = output_form(settings.format).print(instance, outcome, call.timeout_seconds);
  std::fflush(stdout);
  return status;
}

}  // namespace

// CLI11 keeps references to the members of `settings` and writes to them while parsing, after this
// function has returned. The closure in the returned Subcommand shares ownership and keeps them
// alive, so it must not be dropped before parsing is done.
Subcommand add_solve_command(CLI::App &orvel) {
  auto settings = std::make_shared<SolveSettings>();
  CLI::App *command = orvel.add_subcommand(
      "solve", "Run the plug-in once on a challenge and show what the platform would see");
  command->footer(
      "The call runs in a child process: running out of fuel, a crash or a hang is reported\n"
      "as such. Every report is checked against the clauses.\n"
      "Examples:\n"
      "  orvel solve uf50.cnf\n"
      "  orvel solve instance.cnf.xz --format competition\n"
      "  orvel solve uf50.cnf --seed "
      "0500000000000000000000000000000000000000000000000000000000000000\n"
      "  orvel generate --seed 0700000000000000000000000000000000000000000000000000000000000000 "
      "\\\n"
      "                 --track variable_count=100,clause_ratio_permille=4200 | orvel solve -\n"
      "  orvel solve --seed 0100000000000000000000000000000000000000000000000000000000000000 \\\n"
      "              --track variable_count=1000,clause_ratio_permille=4200 --format json\n"
      "Exit status: 0 the call returned (solved or not), 1 a fault of the plug-in (error value,\n"
      "a report that is not a solution, a crash, a garbled event; also a child killed from\n"
      "outside), 2 bad input, 3 the plug-in cannot be loaded, 4 fuel exhausted, 5 timed out,\n"
      "6 out of memory, 7 the output could not be written; with --format competition 10 when\n"
      "solved and 0 for unknown (not solved, fuel exhausted, timed out, out of memory).");
  // Not marked as required, because --seed with --track can take its place. The parser accepts any
  // mixture, and load_instance decides which ones make sense.
  command->add_option(
      "FILE", settings->file,
      "The challenge: DIMACS CNF (plain, gzip, xz, lzma or bzip2, told apart by\n"
      "content; a comment 'c seed <64 hex digits>' gives the seed, all zero otherwise)\n"
      "or the Challenge JSON form {\"seed\": ..., \"variable_count\": N, \"clauses\":\n"
      "[[...]]}. '-' reads standard input. Example: orvel solve uf50.cnf.xz");
  command
      ->add_option(
          "--seed", settings->seed,
          "The seed, 64 hexadecimal digits, byte 0 first: with --track, generate the challenge\n"
          "instead; with FILE, use it in place of the file's own seed.\n"
          "Example: --seed 0100000000000000000000000000000000000000000000000000000000000000")
      ->type_name("HEX64");
  command
      ->add_option("--track", settings->track,
                   "With --seed: the generator parameters.\n"
                   "Example: --track variable_count=1000,clause_ratio_permille=4200")
      ->type_name("TRACK");
  command
      ->add_option("--format", settings->format,
                   output_forms_help() + "Example: --format competition")
      ->check(CLI::IsMember(output_form_names()));
  add_call_options(command, settings->call);
  add_input_limit_option(command, settings->input_limit);
  return Subcommand{command, [settings] { return run_solve(*settings); }};
}

}  // namespace orvel
