// The final tour written out (tour_file.h), as TSPLIB's tour and problem files. The
// files are put in place whole (capture/placed_file.h), so an ending signal never
// leaves one half-written, and they get the same care as a recording's name: a symlink
// followed, a FIFO or a device written as a stream, a directory or a missing folder
// one line on standard error.
#include "run/tour_file.h"

#include "capture/placed_file.h"
#include "host/warnings.h"
#include "search/tour_store.h"
#include "settings/figures.h"
#include "settings/run_settings.h"
#include "sites/layouts.h"
#include "sites/site_file.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void append(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &text, const char *format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

// The measure the figures are in, as the COMMENT names it.
const char *measure_name() {
    if (site_file.count == 0) return "straight lines in the working square, 0 to 20";
    switch (site_file.metric) {
    case METRIC_EUC_2D:
        return "EUC_2D";
    case METRIC_CEIL_2D:
        return "CEIL_2D";
    case METRIC_ATT:
        return "ATT";
    default:
        return "straight lines in the file's units";
    }
}

// The name a file's NAME line gives: its base name without the extension.
std::string base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    std::string base = slash != nullptr ? slash + 1 : path;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base.empty() ? std::string("quorvane") : base;
}

bool save(const char *what, const std::string &path, const std::string &text) {
    if (save_whole_file(path.c_str(), text.data(), text.size())) return true;
    warn("%s not saved as %s: %s", what, path.c_str(), std::strerror(errno));
    return false;
}

} // namespace

std::string sites_path_for(const char *tour_path) {
    std::string path = tour_path;
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A name's leading dot (".hidden") opens no extension.
    bool has_extension = dot != std::string::npos && dot > base;
    std::string sites = (has_extension ? path.substr(0, dot) : path) + ".tsp";
    return sites == path ? path + ".tsp" : sites;
}

std::string tour_file_text(const char *name, const tour_assessment &assessment) {
    std::string text;
    bool whole = site_file.count != 0 && site_file.metric != METRIC_STRAIGHT;
    append(text, "NAME : %s\nTYPE : TOUR\nDIMENSION : %u\n", name, num_sites);
    if (whole)
        append(text, "COMMENT : Length %.0f (%s)\n", assessment.length, measure_name());
    else
        append(text, "COMMENT : Length %.10g (%s)\n", assessment.length, measure_name());
    if (assessment.exact)
        append(text, "COMMENT : The shortest tour is %.10g (an equally spaced grid)\n",
               assessment.shortest);
    else if (whole)
        append(text, "COMMENT : No tour is shorter than %.0f (Held-Karp bound)\n",
               assessment.shortest);
    else
        append(text, "COMMENT : No tour is shorter than %.6f (Held-Karp bound)\n",
               std::floor(assessment.shortest * 1e6) / 1e6);
    append(text, "COMMENT : Seed %u\nTOUR_SECTION\n", static_cast<unsigned>(run_seed));
    unsigned site = 0;
    for (unsigned k = 0; k < num_sites; k++) {
        append(text, "%u\n", site + 1);
        site = tour_next[site];
    }
    text += "-1\nEOF\n";
    return text;
}

std::string sites_file_text(const char *name) {
    std::string text;
    append(text,
           "NAME : %s\nCOMMENT : Quorvane's sites, seed %u, %s layout, working-square units, y "
           "mirrored\n",
           name, static_cast<unsigned>(run_seed), layout == 'G' ? "grid" : "random");
    append(text, "TYPE : TSP\nDIMENSION : %u\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n",
           num_sites);
    // Mirrored by a change of sign, which is exact, so the reader's own turn of y
    // (measured from the top) gives every coordinate back.
    for (unsigned s = 0; s < num_sites; s++)
        append(text, "%u %.17g %.17g\n", s + 1, coords[s][0], -coords[s][1]);
    text += "EOF\n";
    return text;
}

void write_tour_files(const char *path, const tour_assessment &assessment) {
    std::string name = base_name(path);
    // Where the tour cannot go (a missing folder, a full disk), its sites are not tried.
    if (!save("tour", path, tour_file_text(name.c_str(), assessment)) || site_file.count != 0)
        return;
    std::string sites = sites_path_for(path);
    save("sites", sites, sites_file_text(base_name(sites.c_str()).c_str()));
}
