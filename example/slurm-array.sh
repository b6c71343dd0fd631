#!/bin/sh
# rectangles over the folders of folders.txt, one a line, as a Slurm job
# array: each of its K tasks runs the program in every K-th folder, from its
# own index on, and records the status, the node and the message of each in
# status-JOB/LINE, LINE being the folder's line in folders.txt. Given the
# array's job number, outside the array, it joins: out-all.txt, the folders'
# out.txt in the order of folders.txt, where every run ended with status 0;
# else each folder that failed, with its message and status, and no file.
#SBATCH --job-name=rectangles
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  records=status-$SLURM_ARRAY_JOB_ID
  mkdir -p "$records" || exit 1
  task=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN))
  line=0 worst=0
  # Each line as it stands, its spaces and backslashes too, and the last one
  # where no newline ends it.
  while IFS= read -r folder || [ -n "$folder" ]; do
    line=$((line + 1))
    [ $(((line - 1) % SLURM_ARRAY_TASK_COUNT)) -eq "$task" ] || continue
    message=$(cd "$folder" && rectangles </dev/null)
    status=$?
    echo "$status $SLURMD_NODENAME $message" >"$records/$line"
    [ "$status" -le "$worst" ] || worst=$status
  done <folders.txt
  # The task's ExitCode in Slurm: the highest status of its folders.
  exit "$worst"
fi
if [ -z "${1:-}" ]; then
  echo "usage: sh slurm-array.sh JOB, the job number of the array" >&2
  exit 2
fi
records=status-$1
line=0 failed=0
while IFS= read -r folder || [ -n "$folder" ]; do
  line=$((line + 1))
  status='' message=''
  [ -f "$records/$line" ] && read -r status _ message <"$records/$line"
  case $status in
    0) continue ;;
    '') printf '%s\tnot run\n' "$folder" ;;
    *) printf '%s\t%s status %s\n' "$folder" "$message" "$status" ;;
  esac
  failed=$((failed + 1))
done <folders.txt
if [ "$line" -eq 0 ] || [ "$failed" -ne 0 ]; then
  rm -f out-all.txt
  exit 1
fi
while IFS= read -r folder || [ -n "$folder" ]; do
  cat "$folder/out.txt" || { rm -f out-all.txt; exit 1; }
done <folders.txt >out-all.txt
