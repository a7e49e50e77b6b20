#!/usr/bin/env bash
# Ctrl+C at random moments of two-way runs over 3 000 Outlook contacts.
#
# Makes the demo database and store (orpa-sync demo), adds 3 000 contacts to
# the store with the provider's tool, then starts 20 runs in a row and sends
# each one SIGINT at a random moment of its expected length. Every run must
# end with 0 (it had finished) or 2 (cancelled) within 5 seconds of the
# signal. A run that got to the end before its signal leaves nothing for the
# next one to interrupt, so the sides are then put back as they were before
# the first run. After the last run, one more run finishes the work, a
# further one must write nothing, and neither side may hold a contact twice.
#
# Usage: bench/sigint/sigint_runs.sh [BUILD_DIR] [RUNS] [CONTACTS]
#        (defaults: build 20 3000; SIGINT_SEED=<n> replays the delays)
# Not part of ctest: it takes minutes and measures times.

set -u
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-20}
CONTACTS=${3:-3000}
BIN="$BUILD/bin"
SEED=${SIGINT_SEED:-$RANDOM}
RANDOM=$SEED
LIMIT_MS=5000

WORK=$(mktemp -d /tmp/sigint-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
export LOCALMAPI_PROFILE_DIR="$WORK/profiles" TZ=Europe/Berlin
unset DISPLAY QT_QPA_PLATFORM ORPA_SYNC_CANCEL_AFTER ORPA_SYNC_PAUSE_AT ORPA_SYNC_HANG_AT
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$LOCALMAPI_PROFILE_DIR"

DEMO="$WORK/demo"
DB="$DEMO/demo.orpa"
PST="$DEMO/demo-outlook.pst"
NOCHANGE="contacts: Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, 0 deleted; conflicts 0 found, 0 written"

now_ms() { date +%s%3N; }

echo "seed $SEED (replay with SIGINT_SEED=$SEED); $RUNS runs over $CONTACTS added contacts"
"$BIN/orpa-sync" demo "$DEMO" >"$WORK/demo.log" 2>&1 || { cat "$WORK/demo.log"; exit 1; }

start=$(now_ms)
for ((i = 0; i < CONTACTS; i++)); do
    printf '0x001A001F=IPM.Contact\n0x3A06001F=Bench%04d\n0x3A11001F=Sigint\n0x3A16001F=Firm %d\n0x3A08001F=+49 30 %07d\n' \
        "$i" $((i % 37)) "$i" | "$BIN/localmapi" put "$PST" Contacts >/dev/null || exit 1
done
echo "store filled in $(( $(now_ms) - start )) ms"

cp "$DB" "$WORK/initial.orpa" && cp "$PST" "$WORK/initial.pst"
restore_initial() { cp "$WORK/initial.orpa" "$DB" && cp "$WORK/initial.pst" "$PST" && rm -f "$PST-wal" "$PST-shm"; }

SYNC=("$BIN/orpa-sync" sync --db "$DB" --pst "$PST" --kinds contacts --direction both --conflicts newer)

# How long an undisturbed first run takes, on copies.
cp "$DB" "$WORK/cal.orpa" && cp "$PST" "$WORK/cal.pst"
start=$(now_ms)
"$BIN/orpa-sync" sync --db "$WORK/cal.orpa" --pst "$WORK/cal.pst" --kinds contacts --conflicts newer --quiet \
    >"$WORK/cal.log" 2>&1 || { echo "calibration run failed"; cat "$WORK/cal.log"; exit 1; }
expected=$(( $(now_ms) - start ))
echo "an undisturbed first run takes $expected ms"
rm -f "$WORK/cal.orpa" "$WORK/cal.pst"

failures=0
printf '%-4s %-9s %-6s %-12s %s\n' run delay_ms exit exit_after_ms result
for ((run = 1; run <= RUNS; run++)); do
    delay=$(( (RANDOM * 32768 + RANDOM) % (expected > 100 ? expected : 100) ))
    "${SYNC[@]}" >"$WORK/run$run.out" 2>"$WORK/run$run.err" &
    pid=$!
    # The moment counts from the run's first progress line: a signal while
    # the program is still starting up (before anything is opened) ends it
    # at once with 130, which is not what this measures.
    while kill -0 "$pid" 2>/dev/null && [[ ! -s "$WORK/run$run.err" ]]; do sleep 0.005; done
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"; code=$?
        printf '%-4s %-9s %-6s %-12s %s\n' "$run" "$delay" "$code" "-" "finished before the signal"
        [[ $code == 0 ]] || failures=$((failures + 1))
        restore_initial
        continue
    fi
    kill -INT "$pid"
    signalled=$(now_ms)
    while kill -0 "$pid" 2>/dev/null && (( $(now_ms) - signalled < LIMIT_MS )); do sleep 0.02; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"; wait "$pid" 2>/dev/null
        printf '%-4s %-9s %-6s %-12s %s\n' "$run" "$delay" "-" ">$LIMIT_MS" "FAILED: still running, killed"
        failures=$((failures + 1))
        continue
    fi
    wait "$pid"; code=$?
    after=$(( $(now_ms) - signalled ))
    if [[ $code == 0 || $code == 2 ]]; then result=ok; else result="FAILED: $(tail -1 "$WORK/run$run.err")"; failures=$((failures + 1)); fi
    [[ $code == 2 ]] && ! grep -q "cancelled" "$WORK/run$run.err" && { result="FAILED: no \"cancelled\""; failures=$((failures + 1)); }
    printf '%-4s %-9s %-6s %-12s %s\n' "$run" "$delay" "$code" "$after" "$result"
    [[ $code == 0 ]] && restore_initial
done

# Convergence: one run to finish the work, a further one writes nothing.
"${SYNC[@]}" >"$WORK/finish.out" 2>"$WORK/finish.err"; code=$?
echo "finishing run: exit $code; $(grep '^contacts:' "$WORK/finish.out")"
[[ $code == 0 ]] || { failures=$((failures + 1)); cat "$WORK/finish.err"; }
"${SYNC[@]}" >"$WORK/further.out" 2>"$WORK/further.err"; code=$?
if [[ $code == 0 ]] && grep -qF "$NOCHANGE" "$WORK/further.out"; then
    echo "further run: exit 0, nothing written"
else
    echo "further run: FAILED (exit $code): $(cat "$WORK/further.out" "$WORK/further.err")"
    failures=$((failures + 1))
fi

# Duplicates among the added contacts (the demo's own data holds two people
# of one name on purpose): each must be on both sides exactly once, and the
# sides must hold the same number of contacts in all.
read -r orpa_total orpa_bench orpa_dups < <(isql-fb -q -user SYSDBA "$DB" <<'SQL' 2>&1 | tr -s ' \n' ' '
SET HEADING OFF;
SELECT COUNT(*) FROM CONTACTS WHERE DELETED IS NULL;
SELECT COUNT(*) FROM CONTACTS WHERE DELETED IS NULL AND SUBJECT LIKE '%Bench%';
SELECT COUNT(*) FROM (SELECT SUBJECT FROM CONTACTS WHERE DELETED IS NULL AND SUBJECT LIKE '%Bench%'
                      GROUP BY SUBJECT HAVING COUNT(*) > 1);
SQL
)
read -r outl_total outl_bench outl_dups < <(python3 - "$PST" <<'PY'
import sqlite3, sys, collections
db = sqlite3.connect(sys.argv[1])
def text(v):
    if v is None: return ""
    if isinstance(v, str): return v
    return bytes(v).decode("utf-16-le", "replace").rstrip("\0")
# The contacts folder: the object whose display name (0x3001) is "Contacts".
folders = [o for (o, v) in db.execute("select obj, value from props where id = 0x3001") if text(v) == "Contacts"]
names = collections.Counter()
for (num,) in db.execute("select num from objects where parent in (%s)" % ",".join(map(str, folders or [-1]))):
    props = {i: text(v) for (i, v) in db.execute(
        "select id, value from props where obj = ? and id in (0x001A, 0x3A06, 0x3A11, 0x3A16)", (num,))}
    if props.get(0x001A, "").startswith("IPM.Contact"):
        names[(props.get(0x3A06), props.get(0x3A11), props.get(0x3A16))] += 1
bench = {k: n for k, n in names.items() if (k[0] or "").startswith("Bench")}
print(sum(names.values()), sum(bench.values()), sum(1 for n in bench.values() if n > 1))
PY
)
echo "ORPA: $orpa_total contacts, $orpa_bench of the added ones, $orpa_dups held twice;" \
     "Outlook: $outl_total contacts, $outl_bench of the added ones, $outl_dups held twice"
[[ "$orpa_dups" == 0 && "$outl_dups" == 0 && "$orpa_bench" == "$CONTACTS" && "$outl_bench" == "$CONTACTS" &&
   "$orpa_total" == "$outl_total" ]] || { echo "FAILED: the sides differ or hold duplicates"; failures=$((failures + 1)); }

if (( failures )); then echo "FAILED: $failures problem(s)"; exit 1; fi
echo "all runs stopped in time; the sides converged without duplicates"
