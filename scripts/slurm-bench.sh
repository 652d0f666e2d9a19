#!/usr/bin/env bash
# Runs an orvel bench batch as a Slurm job array: one shard per array task, each with its own
# result file in the batch directory, then merges the shards with `orvel bench --from`.
#
# The command line is stored word by word (NUL-separated) in the batch directory and read back
# by the job script as an array, so no word of it is ever parsed by a shell: quotes, spaces,
# globs and dollar signs pass through as they were given.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: slurm-bench.sh --shards N --dir DIR [OPTION...] -- ORVEL bench ARGUMENT...
       slurm-bench.sh --dir DIR --resume --only LIST [OPTION...] [-- ORVEL bench ARGUMENT...]
       slurm-bench.sh --dir DIR --merge [--plot FILE.svg]

Submits `ORVEL bench ARGUMENT...` as the job array --array=1-N: task K runs
`ORVEL bench --shard K/N --output DIR/shard-K.jsonl ARGUMENT...` in the current directory
(its output goes to DIR/shard-K.log); with --wait it waits for the array and merges the
shards with `ORVEL bench --from`. ORVEL and the --plugin files are made absolute paths; a
plug-in name that is no file is left to the dynamic loader, and ORVEL without a slash to PATH.

  --shards N          the number of shards, one array task each
  --dir DIR           the batch directory: the command, the job script, the shard files and
                      the tasks' logs; a new batch needs a directory that holds no batch
  --wait              wait until the array has ended (sbatch --wait), then merge
  --merge             merge the shard files of DIR; nothing is submitted
  --resume            submit the batch recorded in DIR again: each task completes its shard
                      file (the runs it holds are skipped); a command given must be the same
  --only LIST         submit only these shards, e.g. 3 or 2,5-7 (those --merge names missing)
  --cpus-per-task C   processors per task (default 1); a task runs C calls at once unless the
                      command gives --jobs
  --sbatch OPTION     one more option for sbatch (again for more), e.g. --sbatch --partition=short
  --plot FILE.svg     plot the merged batch (with --wait or --merge)

Exit status: 0 when the batch was submitted (and, with --wait, every task ended well and the
merge found every run), 8 when the merge finds runs missing (orvel names them and their shards,
and the script says how to submit those shards again), else sbatch's or orvel's.

Example:
  scripts/slurm-bench.sh --shards 8 --dir batch --wait -- orvel bench \
    --track variable_count=500,clause_ratio_permille=4200 --seeds 0..9999
  scripts/slurm-bench.sh --dir batch --resume --only 3 --wait   # after shard 3 was cancelled
EOF
}

fail() {
  echo "slurm-bench.sh: $*" >&2
  exit 2
}

shards=""
dir=""
wait=0
merge_only=0
resume=0
only=""
cpus=1
plot=""
sbatch_options=()
command=()
while [ $# -gt 0 ]; do
  case "$1" in
    --shards) [ $# -ge 2 ] || fail "--shards needs a number"; shards=$2; shift 2 ;;
    --dir) [ $# -ge 2 ] || fail "--dir needs a directory"; dir=$2; shift 2 ;;
    --wait) wait=1; shift ;;
    --merge) merge_only=1; shift ;;
    --resume) resume=1; shift ;;
    --only) [ $# -ge 2 ] || fail "--only needs a list of shards"; only=$2; shift 2 ;;
    --cpus-per-task) [ $# -ge 2 ] || fail "--cpus-per-task needs a number"; cpus=$2; shift 2 ;;
    --sbatch) [ $# -ge 2 ] || fail "--sbatch needs an option"; sbatch_options+=("$2"); shift 2 ;;
    --plot) [ $# -ge 2 ] || fail "--plot needs a file"; plot=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; command=("$@"); break ;;
    *) fail "unknown option '$1' (the orvel command goes after --; see --help)" ;;
  esac
done

is_count() { [[ "$1" =~ ^[1-9][0-9]*$ ]] && [ "${#1}" -le 6 ]; }

[ -n "$dir" ] || fail "--dir DIR is needed (see --help)"
case "$dir" in
  *\\*) fail "--dir '$dir': a backslash would stop sbatch from naming each task's log" ;;
esac
is_count "$cpus" || fail "--cpus-per-task '$cpus': expected a whole number from 1"
shown_dir=$dir  # as given, for the commands the messages suggest
case "$dir" in
  /*) ;;
  *) dir="$PWD/$dir" ;;
esac

# An absolute form of a relative path, resolved against the directory the batch is submitted
# from (symbolic links are kept, as orvel would see them).
absolute() {
  case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "${1#./}" ;;
  esac
}

shard_files() {
  local file
  shopt -s nullglob
  for file in "$dir"/shard-*.jsonl; do printf '%s\0' "$file"; done
  shopt -u nullglob
}

# Merges the shard files; when orvel names shards with runs missing (exit status 8), says how
# to submit those shards again.
merge() {
  local orvel_command=() files=() file written=0
  mapfile -d '' -t orvel_command <"$dir/command"
  mapfile -d '' -t files < <(shard_files)
  for file in "${files[@]}"; do [ ! -s "$file" ] || written=1; done
  if [ "$written" = 0 ]; then
    echo "slurm-bench.sh: no shard in $dir has written a result line yet; nothing to merge" >&2
    return 8
  fi
  local plot_option=()
  [ -z "$plot" ] || plot_option=(--plot "$plot")
  local errors status=0
  errors=$(mktemp)
  "${orvel_command[0]}" bench --from "${files[@]}" "${plot_option[@]}" 2>"$errors" || status=$?
  cat "$errors" >&2
  if [ "$status" = 8 ]; then
    local missing
    missing=$(sed -n 's|^  shard \([0-9]*\)/[0-9]*: .*|\1|p' "$errors" | paste -sd, -)
    [ -z "$missing" ] ||
      printf 'slurm-bench.sh: to complete the batch: %q --dir %q --resume --only %s --wait\n' \
        "$0" "$shown_dir" "$missing" >&2
  fi
  rm -f "$errors"
  return "$status"
}

if [ "$merge_only" = 1 ]; then
  [ -f "$dir/command" ] || fail "$dir holds no batch (no $dir/command)"
  merge
  exit
fi

# The command as the tasks run it: ORVEL made absolute when it names a path, every --plugin
# file made absolute, and the options that the job array sets for each task refused.
normalised=()
if [ ${#command[@]} -gt 0 ]; then
  if [ ${#command[@]} -lt 2 ] || [ "${command[1]}" != bench ]; then
    fail "the command after -- must be 'ORVEL bench ARGUMENT...'"
  fi
  case "${command[0]}" in
    */*) normalised=("$(absolute "${command[0]}")" bench) ;;
    *) normalised=("${command[0]}" bench) ;;
  esac
  plugin_values=0
  for word in "${command[@]:2}"; do
    case "$word" in
      --shard | --shard=* | --output | --output=* | --from | --from=* | --resume | --plot | --plot=*)
        fail "the command must not give ${word%%=*}: the job array sets --shard, --output and
--resume for each task, merging is --merge, and plotting is this script's --plot" ;;
      --plugin=*)
        value=${word#--plugin=}
        [ -f "$value" ] && value=$(absolute "$value")
        normalised+=("--plugin=$value")
        plugin_values=0
        continue ;;
      --plugin)
        normalised+=("$word")
        plugin_values=1
        continue ;;
      -*) plugin_values=0 ;;
      *)
        # --plugin takes the words after it until the next option, as orvel reads it.
        if [ "$plugin_values" = 1 ] && [ -f "$word" ]; then word=$(absolute "$word"); fi ;;
    esac
    normalised+=("$word")
  done
fi

# Everything is checked before anything is written: a refused submission leaves no trace.
if [ "$resume" = 1 ]; then
  if [ ! -f "$dir/command" ] || [ ! -f "$dir/shards" ]; then
    fail "--resume: $dir holds no batch to resume (no $dir/command)"
  fi
  mapfile -d '' -t recorded <"$dir/command"
  if [ ${#normalised[@]} -gt 0 ]; then
    same=1
    [ ${#normalised[@]} -eq ${#recorded[@]} ] || same=0
    for i in "${!normalised[@]}"; do
      [ "$same" = 0 ] || [ "${normalised[$i]}" = "${recorded[$i]:-}" ] || same=0
    done
    [ "$same" = 1 ] || fail "--resume: the command differs from the batch recorded in $dir/command"
  fi
  normalised=("${recorded[@]}")
  recorded_shards=$(<"$dir/shards")
  [ -z "$shards" ] || [ "$shards" = "$recorded_shards" ] ||
    fail "--resume: the batch in $dir has $recorded_shards shards, not $shards"
  shards=$recorded_shards
else
  [ ${#normalised[@]} -gt 0 ] || fail "no orvel command after -- (see --help)"
  [ -n "$shards" ] || fail "--shards N is needed"
  # Another batch's tasks, even those not started yet, read their command from the directory.
  mapfile -d '' -t existing < <(shard_files)
  if [ ${#existing[@]} -gt 0 ] || [ -e "$dir/command" ]; then
    fail "$dir already holds a batch; use another --dir, or --resume to complete it"
  fi
fi
is_count "$shards" || fail "--shards '$shards': expected a whole number from 1"

array="1-$shards"
if [ -n "$only" ]; then
  [[ "$only" =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] ||
    fail "--only '$only': expected shard numbers such as 3 or 2,5-7"
  IFS=, read -r -a ranges <<<"$only"
  for range in "${ranges[@]}"; do
    first=${range%-*} last=${range#*-}
    if ! is_count "$first" || ! is_count "$last" || [ "$first" -gt "$last" ] ||
      [ "$last" -gt "$shards" ]; then
      fail "--only '$only': shards are numbered 1 to $shards"
    fi
  done
  array=$only
fi

if [ "$resume" = 0 ]; then
  mkdir -p -- "$dir"
  printf '%s\0' "${normalised[@]}" >"$dir/command"
  printf '%s\n' "$shards" >"$dir/shards"
fi

# The job script is fixed text: it reads the batch's command from the directory it is given.
cat >"$dir/job.sh" <<'EOF'
#!/usr/bin/env bash
# One shard of an orvel bench batch, written by slurm-bench.sh: task K of the array runs the
# batch's command with --shard K/N and its own --output file.
set -euo pipefail
dir=$1
mode=$2
shards=$(<"$dir/shards")
k=${SLURM_ARRAY_TASK_ID:?not run as a task of a job array}
mapfile -d '' -t command <"$dir/command"
options=(--shard "$k/$shards" --output "$dir/shard-$k.jsonl")
[ "$mode" != resume ] || options+=(--resume)
has_jobs=0
for word in "${command[@]:2}"; do
  case "$word" in --jobs | --jobs=*) has_jobs=1 ;; esac
done
[ "$has_jobs" = 1 ] || options+=(--jobs "${SLURM_CPUS_PER_TASK:-1}")
exec "${command[0]}" bench "${options[@]}" "${command[@]:2}"
EOF
chmod +x "$dir/job.sh"

# The job's name holds the batch's settings (its arguments, control characters shown as '?').
name="orvel-bench ${normalised[*]:2} (${shards} shards)"
name=${name//[[:cntrl:]]/?}
[ ${#name} -le 200 ] || name="${name:0:197}..."

escaped_dir=${dir//%/%%}
sbatch_command=(sbatch --parsable --array="$array" --job-name="$name" --chdir="$PWD"
  --cpus-per-task="$cpus" --output="$escaped_dir/shard-%a.log" --open-mode=append
  "${sbatch_options[@]}")
[ "$wait" = 0 ] || sbatch_command+=(--wait)
mode=fresh
[ "$resume" = 0 ] || mode=resume

if [ "$wait" = 0 ]; then
  job=$("${sbatch_command[@]}" "$dir/job.sh" "$dir" "$mode")
  echo "${job%%;*}" >>"$dir/jobs"
  echo "slurm-bench.sh: submitted job ${job%%;*} (shards $array of $shards); merge with:" >&2
  printf 'slurm-bench.sh: %q --dir %q --merge\n' "$0" "$shown_dir" >&2
  echo "${job%%;*}"
  exit 0
fi

status=0
"${sbatch_command[@]}" "$dir/job.sh" "$dir" "$mode" >"$dir/submitted" || status=$?
job=$(head -1 "$dir/submitted")
[ -n "$job" ] || { echo "slurm-bench.sh: sbatch submitted nothing (exit status $status)" >&2; exit "$status"; }
echo "${job%%;*}" >>"$dir/jobs"
[ "$status" = 0 ] ||
  echo "slurm-bench.sh: job ${job%%;*} ended with exit status $status (a task failed or was cancelled; its log: $dir/shard-K.log)" >&2
merge_status=0
merge || merge_status=$?
[ "$merge_status" = 0 ] || exit "$merge_status"
exit "$status"
