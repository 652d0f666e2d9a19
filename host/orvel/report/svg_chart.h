// A chart as plain SVG, written by orvel itself: axes (linear or logarithmic), lines, steps and
// points, guide lines and a legend. No script draws it, so the page shows it as it was written,
// and every point carries its values (data-x, data-y) and the run it stands for (data-run), so
// that what is drawn can be checked against the lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct ChartAxis {
  std::string label;
  bool logarithmic = false;
  // The range; when absent, that of the points (a logarithmic one widened to whole decades, a
  // linear one from 0).
  std::optional<double> low, high;
  // Values of +infinity are drawn in a band beyond the high end, labelled so (runs that were not
  // solved, in a scatter plot).
  std::string beyond_label;
};

struct ChartPoint {
  double x = 0, y = 0;
  std::string title;               // shown on hover
  std::optional<std::size_t> run;  // the run's place in the page's data
};

struct ChartSeries {
  enum class Style { line, steps, points };
  std::string name;
  Style style = Style::line;
  std::vector<ChartPoint> points;
  std::size_t colour = 0;  // into the palette
  std::size_t dashes = 0;  // 0: solid; each further plug-in its own dash pattern
};

// A straight line through the plot in data units (the diagonal of a scatter plot).
struct ChartGuide {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string label;
};

struct Chart {
  std::string id;  // the SVG element's id
  std::string title;
  ChartAxis x, y;
  std::vector<ChartSeries> series;
  std::vector<ChartGuide> guides;
  bool legend = true;
};

// The <svg> element. Values that a logarithmic axis cannot show (0 and below) and NaN are left
// out; the caller says so beside the chart when it matters.
std::string chart_svg(const Chart &chart);

}  // namespace orvel
