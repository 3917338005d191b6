// The original's figures, in one place, each with what it governs: the sites a run
// takes, its times, the search's thresholds, the working square, the colours and the
// prompts' row, and the Escape key. They are the program's behaviour (the tests hold
// them); the parts that use them include this file, and none writes them again.
#pragma once
#include <cstdint>

// --- the run ----------------------------------------------------------------------
// Fewest sites a run takes ("N:" below it: status 26).
constexpr uint16_t MIN_SITES = 9;
// Most sites a run takes (above it: status 27); every table of sites has this size.
constexpr uint16_t MAX_SITES = 240;
// The sites and the layout of a run whose command line names none.
constexpr uint16_t DEFAULT_SITES = 81;
constexpr char DEFAULT_LAYOUT = 'R';
// Least seconds between two display refreshes of the search that are not forced; no
// command-line form.
constexpr uint16_t display_interval = 6;
// Seconds the start prompt waits for a key before the search starts by itself.
constexpr uint32_t START_TIMEOUT = 20;

// --- the search -------------------------------------------------------------------
// A candidate is accepted only if its result is strictly below this.
constexpr double ACCEPT_THRESHOLD = -0.001;
// The reversal phase ends after this many attempts a site since its last display update.
constexpr uint32_t REVERSAL_ATTEMPTS_PER_SITE = 1000;

// --- the working square -----------------------------------------------------------
// After normalisation each axis of the sites runs from 0 to this; the layouts place
// their sites on the same scale. A double, as the arithmetic that uses it.
constexpr double WORKING_SQUARE = 20.0;
// Its reciprocal, as the drawing multiplies by it to reach the window's pixels:
// written as the original writes it, the double nearest 0.05.
constexpr double WORKING_SQUARE_SCALE = 0.05;
static_assert(WORKING_SQUARE_SCALE == 1.0 / WORKING_SQUARE);

// --- the screen -------------------------------------------------------------------
// The text row of the prompts ("Press a key to begin ...", "Press Escape to stop.",
// the closing prompt), and their attribute: light grey.
constexpr int PROMPT_ROW = 24;
constexpr int PROMPT_ATTRIBUTE = 7;
// The tour's segments (green), its site markers (yellow), and the colour a shown tour
// is erased with (black).
constexpr int TOUR_COLOUR = 2;
constexpr int MARKER_COLOUR = 14;
constexpr int ERASE_COLOUR = 0;
// The panel's words (cyan) and the usage screen's title (yellow).
constexpr int PANEL_ATTRIBUTE = 3;
constexpr int TITLE_ATTRIBUTE = 14;

// --- the keyboard -----------------------------------------------------------------
// The key code of Escape, as read_key returns it: it declines the search at the start
// prompt and stops the distances, the drawing and the search.
constexpr int ESCAPE_KEY = 27;
