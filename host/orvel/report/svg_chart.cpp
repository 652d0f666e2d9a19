// Pixel geometry: the plot area is kWidth by kHeight pixels inside margins for the axes; an axis
// with a band for infinite values gets kBand more pixels beyond its high end. The y axis grows
// upwards.
#include "host/orvel/report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/orvel/report/html_text.h"

namespace orvel {

namespace {

// Turns a Chart into the text of one svg element. chart_svg gathers the values of the points, lets
// scale_of fix a range per axis, and appends to one string, where later elements are painted over
// earlier ones: grid, bands, guides, series, legend. drawable is asked both when a range is
// derived and when points and guides are drawn, so both steps leave out the same values. Texts
// from the chart pass through html_escaped on their way in.
constexpr double kLeft = 78, kTop = 34, kWidth = 480, kHeight = 300, kBand = 40, kRight = 18,
                 kAxisLabels = 46, kLegendLine = 18;

// A series' colour is taken modulo the ten entries, so colour 12 is drawn as entry 2, #2ca02c.
constexpr const char *kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
// Also taken modulo its length: dashes 5 is drawn like dashes 1, with the pattern 7 3.
constexpr const char *kDashes[] = {"", "7 3", "2 2", "9 3 2 3"};

std::string number(double value) {
  char text[40];
  // 17 significant digits are enough to read back the same double, so data-x and data-y stay
  // exact. The longest result has 24 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// For coordinates only; the values a point stands for go through number, which does not round them
// to hundredths.
std::string pixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Whether the value has a place on the axis. +infinity has one only with a beyond_label, since
// that label is what opens the band; -infinity has none. The infinity test must come before the
// last line, which would let +infinity through on either kind of axis.
bool drawable(const ChartAxis &axis, double value) {
  if (std::isnan(value)) return false;
  if (std::isinf(value)) return value > 0 && !axis.beyond_label.empty();
  return !axis.logarithmic || value > 0;
}

// The range of an axis and its mapping to [0, 1].
struct Scale {
  // Borrowed: the ChartAxis given to scale_of must outlive the Scale.
  const ChartAxis *axis = nullptr;
  // fraction divides by the distance between them, so high must lie above low, and on a
  // logarithmic axis both must be above 0. This holds for bounds set through ChartAxis too.
  double low = 0, high = 1;

  // On a logarithmic axis from 1 to 1000 the value 10 gives 1/3. Values outside the range give
  // results below 0 or above 1, which the clip path cuts off. Infinite values are placed by px and
  // py instead.
  double fraction(double value) const {
    if (axis->logarithmic)
      return (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
    return (value - low) / (high - low);
  }
};

// Values 0.03 and 42 give 0.01 to 100 on a logarithmic axis and 0 to 42 on a linear one; -5 and -2
// give -5 to -2 on a linear one.
Scale scale_of(const ChartAxis &axis, const std::vector<double> &values) {
  Scale scale{&axis};
  // Starting inverted leaves least above most when no value is drawable and finite, which the
  // branches below detect.
  double least = INFINITY, most = -INFINITY;
  for (double v : values)
    if (drawable(axis, v) && std::isfinite(v)) least = std::min(least, v), most = std::max(most, v);
  if (axis.logarithmic) {
    if (!(least <= most)) least = 1, most = 10;
    scale.low = std::pow(10.0, std::floor(std::log10(least)));
    scale.high = std::pow(10.0, std::ceil(std::log10(most)));
    // Needed when every value is the same power of ten: for 10 alone both bounds are 10, and high
    // becomes 100.
    if (scale.high <= scale.low) scale.high = scale.low * 10;
  } else {
    if (!(least <= most)) least = 0, most = 1;
    scale.low = std::min(0.0, least);
    scale.high = most;
    if (scale.high <= scale.low) scale.high = scale.low + 1;
  }
  // Fixed bounds come last and are not widened: a high of 50 stays 50 on a logarithmic axis.
  if (axis.low) scale.low = *axis.low;
  if (axis.high) scale.high = *axis.high;
  return scale;
}

// Tick values: whole decades on a logarithmic axis (every k-th one when there are many), steps
// of 1, 2 or 5 times a power of ten on a linear one.
std::vector<double> ticks(const Scale &scale) {
  std::vector<double> values;
  if (scale.axis->logarithmic) {
    // The small tolerance here and below keeps a decade at the edge of the range when its
    // logarithm comes out slightly off a whole number.
    const int first = static_cast<int>(std::ceil(std::log10(scale.low) - 1e-9));
    const int last = static_cast<int>(std::floor(std::log10(scale.high) + 1e-9));
    // An eighth of the span, rounded up, which gives at most nine ticks: a span of 12 decades
    // takes every second one. Without the max a span of 0 would give a step of 0 and the loop
    // would not end.
    const int every = std::max(1, (last - first + 7) / 8);
    for (int k = first; k <= last; k += every) values.push_back(std::pow(10.0, k));
    return values;
  }
  // For 0 to 42 rough is 8.4 and power 1; the step grows through 2 and 5 to 10, the first that is
  // not below rough, and the ticks are 0, 10, 20, 30 and 40.
  const double rough = (scale.high - scale.low) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (double m : {2.0, 5.0, 10.0})
    if (step < rough) step = m * power;
  // Starts at the first multiple of step within the range. The tolerance keeps the last tick
  // despite rounding in the sum, and a tick that misses 0 by rounding is set to 0.
  for (double v = std::ceil(scale.low / step) * step; v <= scale.high + step * 1e-9; v += step)
    values.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  return values;
}

// Returns markup, so the caller inserts it without escaping. The logarithmic branch relies on
// ticks giving whole powers of ten: 100 is written out, while 0.01 becomes 10 with a raised -2.
std::string tick_label(const Scale &scale, double value) {
  if (scale.axis->logarithmic) {
    const int k = static_cast<int>(std::lround(std::log10(value)));
    if (k >= 0 && k <= 3) return std::to_string(static_cast<int>(std::lround(value)));
    return "10<tspan dy=\"-6\" font-size=\"9\">" + std::to_string(k) + "</tspan>";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A legend entry fits beside the plot: a long name (a path) keeps its end, which tells files
// apart, cut at a character boundary; the whole name is its hover text.
std::string legend_text(const std::string &name) {
  constexpr std::size_t kMostBytes = 64;
  if (name.size() <= kMostBytes) return name;
  // A name of 70 bytes is cut at byte 6; the loop then skips UTF-8 continuation bytes, so that the
  // kept part starts with a whole character.
  std::size_t from = name.size() - kMostBytes;
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
  return "\xE2\x80\xA6" + name.substr(from);
}

}  // namespace

std::string chart_svg(const Chart &chart) {
  // All series share one range. Guides do not count towards it, so one that reaches further is
  // clipped.
  std::vector<double> xs, ys;
  for (const ChartSeries &series : chart.series)
    for (const ChartPoint &p : series.points) xs.push_back(p.x), ys.push_back(p.y);
  const Scale sx = scale_of(chart.x, xs), sy = scale_of(chart.y, ys);
  const double band_x = chart.x.beyond_label.empty() ? 0 : kBand;
  const double band_y = chart.y.beyond_label.empty() ? 0 : kBand;
  const double top = kTop + band_y;
  // An infinite x lands in the middle of its band, at 78 + 480 + 20 = 578. py does the same above
  // the plot, and subtracts the fraction because SVG's y grows downwards.
  auto px = [&](double v) {
    return std::isinf(v) ? kLeft + kWidth + band_x / 2 : kLeft + sx.fraction(v) * kWidth;
  };
  auto py = [&](double v) {
    return std::isinf(v) ? top - band_y / 2 : top + kHeight - sy.fraction(v) * kHeight;
  };
  // Collected before drawing because the height depends on the number of entries. Series without a
  // name take no row.
  std::vector<const ChartSeries *> named;
  for (const ChartSeries &series : chart.series)
    if (chart.legend && !series.name.empty()) named.push_back(&series);
  const double width = kLeft + kWidth + band_x + kRight;
  const double legend_top = top + kHeight + kAxisLabels;
  const double height = legend_top + kLegendLine * static_cast<double>(named.size()) + 8;
  // The clip path's id is built from it as well, so charts on one page need different ids, or they
  // would refer to each other's clip paths.
  const std::string id = html_escaped(chart.id);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"" + id +
                    "\" width=\"" + pixels(width) + "\" height=\"" + pixels(height) +
                    "\" viewBox=\"0 0 " + pixels(width) + " " + pixels(height) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + html_escaped(chart.title) + "</title>\n";
  svg += "<text class=\"chart-title\" x=\"" + pixels(width / 2) +
         "\" y=\"18\" text-anchor=\"middle\" font-size=\"13\">" + html_escaped(chart.title) +
         "</text>\n";
  // Covers the bands as well as the plot, so points at infinity stay visible while anything beyond
  // a fixed range is cut.
  svg += "<clipPath id=\"" + id + "-area\"><rect x=\"" + pixels(kLeft) + "\" y=\"" +
         pixels(top - band_y) + "\" width=\"" + pixels(kWidth + band_x) + "\" height=\"" +
         pixels(kHeight + band_y) + "\"/></clipPath>\n";
  svg += "<rect x=\"" + pixels(kLeft) + "\" y=\"" + pixels(top) + "\" width=\"" + pixels(kWidth) +
         "\" height=\"" + pixels(kHeight) + "\" fill=\"none\" stroke=\"#444\"/>\n";

  // Grid and tick labels.
  for (double v : ticks(sx)) {
    const std::string x = pixels(px(v));
    svg += "<line x1=\"" + x + "\" y1=\"" + pixels(top) + "\" x2=\"" + x + "\" y2=\"" +
           pixels(top + kHeight) + "\" stroke=\"#ddd\"/>\n<text x=\"" + x + "\" y=\"" +
           pixels(top + kHeight + 16) + "\" text-anchor=\"middle\">" + tick_label(sx, v) +
           "</text>\n";
  }
  for (double v : ticks(sy)) {
    const std::string y = pixels(py(v));
    svg += "<line x1=\"" + pixels(kLeft) + "\" y1=\"" + y + "\" x2=\"" + pixels(kLeft + kWidth) +
           "\" y2=\"" + y + "\" stroke=\"#ddd\"/>\n<text x=\"" + pixels(kLeft - 6) + "\" y=\"" +
           pixels(py(v) + 4) + "\" text-anchor=\"end\">" + tick_label(sy, v) + "</text>\n";
  }
  // The bands of infinite values, shaded, their labels clear of the last tick's.
  if (band_x > 0)
    svg += "<rect x=\"" + pixels(kLeft + kWidth) + "\" y=\"" + pixels(top) + "\" width=\"" +
           pixels(band_x) + "\" height=\"" + pixels(kHeight) + "\" fill=\"#f3f3f3\"/>\n";
  if (band_y > 0)
    svg += "<rect x=\"" + pixels(kLeft) + "\" y=\"" + pixels(top - band_y) + "\" width=\"" +
           pixels(kWidth) + "\" height=\"" + pixels(band_y) + "\" fill=\"#f3f3f3\"/>\n";
  if (band_x > 0)
    svg += "<text x=\"" + pixels(px(INFINITY)) + "\" y=\"" + pixels(top + kHeight + 30) +
           "\" text-anchor=\"middle\" font-style=\"italic\">" + html_escaped(chart.x.beyond_label) +
           "</text>\n";
  if (band_y > 0)
    svg += "<text x=\"" + pixels(kLeft - 6) + "\" y=\"" + pixels(py(INFINITY) + 4) +
           "\" text-anchor=\"end\" font-style=\"italic\">" + html_escaped(chart.y.beyond_label) +
           "</text>\n";
  svg += "<text x=\"" + pixels(kLeft + kWidth / 2) + "\" y=\"" + pixels(top + kHeight + 36) +
         "\" text-anchor=\"middle\">" + html_escaped(chart.x.label) + "</text>\n";
  svg += "<text transform=\"translate(16 " + pixels(top + kHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + html_escaped(chart.y.label) + "</text>\n";

  svg += "<g clip-path=\"url(#" + id + "-area)\">\n";
  for (const ChartGuide &guide : chart.guides) {
    // One end without a place drops the whole guide: a diagonal that starts at 0 is not drawn on
    // logarithmic axes.
    if (!drawable(chart.x, guide.x0) || !drawable(chart.x, guide.x1) ||
        !drawable(chart.y, guide.y0) || !drawable(chart.y, guide.y1))
      continue;
    svg += "<line class=\"guide\" x1=\"" + pixels(px(guide.x0)) + "\" y1=\"" +
           pixels(py(guide.y0)) + "\" x2=\"" + pixels(px(guide.x1)) + "\" y2=\"" +
           pixels(py(guide.y1)) + "\" stroke=\"#888\" stroke-dasharray=\"4 3\"><title>" +
           html_escaped(guide.label) + "</title></line>\n";
  }
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries &series = chart.series[s];
    const std::string colour = kPalette[series.colour % std::size(kPalette)];
    const std::string dashes = kDashes[series.dashes % std::size(kDashes)];
    std::vector<const ChartPoint *> shown;
    for (const ChartPoint &p : series.points)
      if (drawable(chart.x, p.x) && drawable(chart.y, p.y)) shown.push_back(&p);
    // Written even when no point is shown, so that data-series remains the index in chart.series.
    svg += "<g class=\"series\" data-series=\"" + std::to_string(s) + "\" data-name=\"" +
           html_escaped(series.name) + "\">\n";
    if (series.style != ChartSeries::Style::points && !shown.empty()) {
      std::string path;
      if (series.style == ChartSeries::Style::steps) {
        // The fraction is 0 until the first point; each point steps up to its value, and the
        // last level goes on to the right edge.
        path = "M" + pixels(px(shown.front()->x)) + " " + pixels(top + kHeight);
        // H runs to the point's x at the old level, then V moves to its value. The points are
        // taken as given, so a steps series must come in ascending x.
        for (const ChartPoint *p : shown) path += " H" + pixels(px(p->x)) + " V" + pixels(py(p->y));
        path += " H" + pixels(kLeft + kWidth);
      } else {
        for (const ChartPoint *p : shown)
          path += (path.empty() ? "M" : " L") + pixels(px(p->x)) + " " + pixels(py(p->y));
      }
      svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
             "\" stroke-width=\"1.6\"" +
             (dashes[0] != '\0' ? " stroke-dasharray=\"" + dashes + "\"" : std::string()) +
             "><title>" + html_escaped(series.name) + "</title></path>\n";
    }
    for (const ChartPoint *p : shown) {
      // Circles follow the path so that they lie on top and get the hover. The test on run asks
      // whether it is present, so run 0 gets its data-run too.
      svg += "<circle class=\"point\" cx=\"" + pixels(px(p->x)) + "\" cy=\"" + pixels(py(p->y)) +
             "\" r=\"" + (series.style == ChartSeries::Style::points ? "3" : "2") + "\" fill=\"" +
             colour + "\" data-x=\"" + number(p->x) + "\" data-y=\"" + number(p->y) + "\"" +
             (p->run ? " data-run=\"" + std::to_string(*p->run) + "\"" : std::string()) +
             "><title>" + html_escaped(p->title) + "</title></circle>\n";
    }
    svg += "</g>\n";
  }
  // The clipped group must end before the legend, which lies below the clip area and would vanish
  // inside it.
  svg += "</g>\n";

  for (std::size_t i = 0; i < named.size(); ++i) {
    const ChartSeries &series = *named[i];
    const double y = legend_top + kLegendLine * static_cast<double>(i) + 6;
    const std::string dashes = kDashes[series.dashes % std::size(kDashes)];
    svg += "<line x1=\"" + pixels(kLeft) + "\" y1=\"" + pixels(y) + "\" x2=\"" +
           pixels(kLeft + 28) + "\" y2=\"" + pixels(y) + "\" stroke=\"" +
           kPalette[series.colour % std::size(kPalette)] + "\" stroke-width=\"2\"" +
           (dashes[0] != '\0' ? " stroke-dasharray=\"" + dashes + "\"" : std::string()) +
           "/>\n<text class=\"legend\" x=\"" + pixels(kLeft + 36) + "\" y=\"" + pixels(y + 4) +
           "\"><title>" + html_escaped(series.name) + "</title>" +
           html_escaped(legend_text(series.name)) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace orvel
