/* The progress of a selection search on R's message stream: the search's
   direction and step, the runs done out of the step's, the best rate so far
   with its k, the time since the call began and an estimate of the step's
   time left.  On a terminal one line is redrawn in place, by time (a few
   times a second at most), also from inside a long run through the run
   check; anywhere else (a log, a knitted document) a line is written for
   each accepted step and one when the search ends, so that a log grows by
   the steps and not by the runs.  Every function runs on R's thread. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "r_glue/r_glue.h"

/* The shortest time between two redraws of the terminal line, in seconds. */
#define REDRAW_INTERVAL 0.25

typedef struct {
    int shown;            /* verbose: anything is drawn at all */
    int terminal;         /* redraw one line in place */
    int step_lines;       /* off a terminal: a line per accepted step */
    int backward;
    int max_steps;        /* -1: no limit */
    int columns;          /* the class column and the variables */
    int width;            /* the console's width: a redrawn line stays below it */
    SEXP k;               /* the k list, to name the best k */
    SEXP names;           /* the variables' names, to name a step's change */
    char label[64];       /* what the search belongs to ("fold 3 of 10"), or "" */
    int regression;       /* the rates are mean squared errors */
    double rate_scale;    /* shown times this */
    double started;       /* when the call began */
    int search;           /* the search under way: 0, or 1 over scaled variables */
    int searching;        /* a search has started and its end line is not written */
    int step;             /* its step: 0 the first run */
    int step_runs;        /* the runs the step makes */
    int step_done;        /* of which done */
    double step_started;
    long long search_runs; /* runs of the search so far */
    int accepted;         /* steps the search accepted */
    double best_rate;     /* of the accepted model; negative before the first run */
    int best_k_index;
    double drawn_at;      /* when the terminal line was last drawn; negative: never */
    int drawn_length;     /* its length, to blank what a shorter line leaves */
} progress_line;

static progress_line line;

static double seconds_now(void)
{
    struct timespec now;
    timespec_get(&now, TIME_UTC);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

/* A duration as people read it: 12s, 4m05s, 1h02m. */
static void format_duration(char *out, size_t room, double seconds)
{
    if (seconds < 0) seconds = 0;
    long s = (long)(seconds + 0.5);
    if (s < 60)
        snprintf(out, room, "%lds", s);
    else if (s < 3600)
        snprintf(out, room, "%ldm%02lds", s / 60, s % 60);
    else
        snprintf(out, room, "%ldh%02ldm", s / 3600, (s % 3600) / 60);
}

/* A count with thousands separated: 71,245. */
static void format_count(char *out, size_t room, long long count)
{
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", count < 0 ? 0 : count);
    const size_t length = strlen(digits);
    size_t at = 0;
    for (size_t i = 0; i < length && at + 2 < room; i++) {
        if (i > 0 && (length - i) % 3 == 0) out[at++] = ',';
        out[at++] = digits[i];
    }
    out[at] = '\0';
}

/* The most steps the search can take: one per column that can switch,
   the class column's included, and no more than the step limit. */
static int most_steps(void)
{
    return line.max_steps >= 0 && line.max_steps < line.columns ? line.max_steps : line.columns;
}

/* The most runs the search can make from the step under way: the runs of
   this step, and at most one fewer in each later step up to the limit. */
static long long most_runs(void)
{
    long long runs = line.search_runs - line.step_done + line.step_runs;
    for (int later = 1; line.step >= 1 && later <= most_steps() - line.step; later++)
        runs += line.step_runs - later > 0 ? line.step_runs - later : 0;
    return runs;
}

/* "fold 3 of 10: scaled forward" */
static void format_search(char *out, size_t room)
{
    snprintf(out, room, "%s%s%s%s", line.label, line.label[0] ? ": " : "",
             line.search == 1 ? "scaled " : "", line.backward ? "backward" : "forward");
}

/* "best 0.0417 at k = 3", or "" before the first run's rate is known. */
static void format_best(char *out, size_t room)
{
    out[0] = '\0';
    if (line.best_rate < 0 || line.best_k_index < 0 || line.best_k_index >= XLENGTH(line.k)) return;
    if (line.regression)
        snprintf(out, room, "best MSE %.4g at k = %d", line.best_rate * line.rate_scale,
                 INTEGER(line.k)[line.best_k_index]);
    else
        snprintf(out, room, "best %.4f at k = %d", line.best_rate, INTEGER(line.k)[line.best_k_index]);
}

/* The change of an accepted step: "+ g4390", or the step that changes no
   variable. */
static void format_change(char *out, size_t room, int column, double weight)
{
    if (column <= 0 || column > XLENGTH(line.names))
        snprintf(out, room, "(no variable changes)");
    else
        snprintf(out, room, "%s %s", weight > 0 ? "+" : "-",
                 translateChar(STRING_ELT(line.names, column - 1)));
}

/* Redraws the terminal line: where the search is, how long it has taken
   and how long the step will still take at the pace of its runs so far,
   cut to the console's width. */
static void draw(double now)
{
    char search[96], best[48], done[24], runs[24], elapsed[32], left[32], text[320];
    format_search(search, sizeof search);
    format_best(best, sizeof best);
    format_duration(elapsed, sizeof elapsed, now - line.started);
    if (line.step == 0) {
        snprintf(text, sizeof text, "quorbel: %s, first run, %s", search, elapsed);
    } else {
        format_count(done, sizeof done, line.step_done);
        format_count(runs, sizeof runs, line.step_runs);
        char estimate[64] = "";
        if (line.step_done > 0) {
            const double per_run = (now - line.step_started) / line.step_done;
            format_duration(left, sizeof left, per_run * (line.step_runs - line.step_done));
            snprintf(estimate, sizeof estimate, ", ~%s left", left);
        }
        /* Cut to the width, the best rate goes first. */
        snprintf(text, sizeof text, "quorbel: %s step %d/%d: %s/%s runs, %s%s%s%s", search,
                 line.step, most_steps(), done, runs, elapsed, estimate, best[0] ? ", " : "", best);
    }
    int length = (int)strlen(text);
    const int room = line.width > 10 ? line.width - 1 : 79;
    if (length > room) length = room;
    const int blank = line.drawn_length > length ? line.drawn_length - length : 0;
    REprintf("\r%.*s%*s", length, text, blank, "");
    line.drawn_at = now;
    line.drawn_length = length;
}

/* Redraws the terminal line when the last drawing is old enough. */
static void redraw_when_due(void)
{
    if (!line.shown || !line.terminal) return;
    const double now = seconds_now();
    if (line.drawn_at < 0 || now - line.drawn_at >= REDRAW_INTERVAL) draw(now);
}

/* The end of the search under way: one line, which on a terminal replaces
   the redrawn one. */
static void end_search(int stopped)
{
    if (!line.searching) return;
    line.searching = 0;
    if (!line.shown) return;
    char search[96], best[48], runs[24], elapsed[32], text[320];
    format_search(search, sizeof search);
    format_best(best, sizeof best);
    format_count(runs, sizeof runs, line.search_runs);
    format_duration(elapsed, sizeof elapsed, seconds_now() - line.started);
    snprintf(text, sizeof text, "quorbel: %s search %s after %d step%s and %s run%s%s%s, %s elapsed",
             search, stopped ? "stopped" : "done", line.accepted, line.accepted == 1 ? "" : "s",
             runs, line.search_runs == 1 ? "" : "s", best[0] ? "; " : "", best, elapsed);
    if (line.terminal) {
        const int length = (int)strlen(text);
        const int blank = line.drawn_length > length ? line.drawn_length - length : 0;
        REprintf("\r%s%*s\n", text, blank, "");
        line.drawn_length = 0;
        line.drawn_at = -1;
    } else {
        REprintf("%s\n", text);
    }
}

void quorbel_r_progress_begin(const progress_settings *settings)
{
    quorbel_r_progress_clear();
    line.shown = settings->shown;
    line.terminal = settings->terminal;
    line.step_lines = settings->step_lines;
    line.backward = settings->backward;
    line.max_steps = settings->max_steps;
    line.columns = settings->columns;
    line.width = settings->width;
    line.k = settings->k;
    line.names = settings->names;
    R_PreserveObject(line.k);
    R_PreserveObject(line.names);
    snprintf(line.label, sizeof line.label, "%s", settings->label);
    line.regression = settings->regression;
    line.rate_scale = settings->rate_scale;
    line.started = seconds_now();
}

void quorbel_r_progress_step_start(int search, int step, int runs)
{
    if (search != line.search || !line.searching) {
        end_search(0);
        line.search = search;
        line.searching = 1;
        line.search_runs = 0;
        line.accepted = 0;
        line.best_rate = -1;
        line.best_k_index = -1;
    }
    line.step = step;
    line.step_runs = runs;
    line.step_done = 0;
    line.step_started = seconds_now();
    redraw_when_due();
}

void quorbel_r_progress_run(int search, int column)
{
    if (search != line.search || !line.searching) return;
    line.search_runs++;
    /* A search driven from R may hear of its first run after its first
       step has started; that run is not one of the step's. */
    if (column >= 0 || line.step == 0) line.step_done++;
    redraw_when_due();
}

void quorbel_r_progress_step_taken(int search, int column, double weight, double best_rate,
                                   int best_k_index)
{
    if (search != line.search || !line.searching) return;
    line.best_rate = best_rate;
    line.best_k_index = best_k_index;
    if (column < 0) return;
    line.accepted++;
    if (!line.shown || line.terminal || !line.step_lines) return;
    char search_text[96], change[96], best[48], runs[24], bound[24], step_runs[24], elapsed[32];
    format_search(search_text, sizeof search_text);
    format_change(change, sizeof change, column, weight);
    format_best(best, sizeof best);
    format_count(step_runs, sizeof step_runs, line.step_done);
    format_count(runs, sizeof runs, line.search_runs);
    format_count(bound, sizeof bound, most_runs());
    format_duration(elapsed, sizeof elapsed, seconds_now() - line.started);
    REprintf("quorbel: %s step %d of at most %d: %s, %s (%s runs; %s of at most %s so far; %s)\n",
             search_text, line.step, most_steps(), change, best, step_runs, runs, bound, elapsed);
}

void quorbel_r_progress_tick(void)
{
    if (line.searching) redraw_when_due();
}

void quorbel_r_progress_end(int stopped)
{
    end_search(stopped);
}

void quorbel_r_progress_clear(void)
{
    if (line.k != NULL) R_ReleaseObject(line.k);
    if (line.names != NULL) R_ReleaseObject(line.names);
    memset(&line, 0, sizeof line);
    line.k = line.names = NULL;
    line.drawn_at = -1;
    line.best_rate = -1;
}
