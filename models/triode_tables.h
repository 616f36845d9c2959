#pragma once

#include <cmath>
#include <cstdint>

namespace fernwick {

// One curve of a triode stage tabulated over its drive voltage: values[i] at
// u_i = start + i x step volts, for i = 0 .. count - 1, and integral[i], the
// exact integral from start to u_i of the piecewise-linear curve through the
// points (integral[0] = 0).
//
// The curve that lookup, antiderivative and adaaValue evaluate is that
// piecewise-linear one, held constant below the first point and beyond the
// last. The arrays come from the C allocator, sized by resizeTable and
// released by releaseTable; a newly made table is empty and must not be read.
// A table that is only looked up (the plate current's) has no integral:
// integral stays null, and antiderivative and adaaValue must not be used on it.
struct TriodeTransferTable {
    double start = 0.0;      // V, drive voltage of point 0
    double step = 0.0;       // V, spacing of the points
    std::uint64_t count = 0; // points in each array
    double* values = nullptr;
    double* integral = nullptr;
};

// Whether a table keeps the running integral of its curve.
enum class TableIntegral { kKept, kNone };

// The arrays sized to exactly count points, reusing their storage when they
// already hold that many; the integral only when it is kept. False when memory
// runs out; the table then keeps what it held, for releaseTable.
bool resizeTable(TriodeTransferTable& table, std::uint64_t count, TableIntegral integral = TableIntegral::kKept);

void releaseTable(TriodeTransferTable& table);

// integral[] from values[] by the trapezoid rule over the table's points.
void integrateTable(TriodeTransferTable& table);

// Position of a drive voltage in steps from point 0, and the point it lies
// after. The callers have already taken the positions at or below 0 and at or
// beyond the last point; what remains is either inside the table, or NaN,
// which takes point 0 without being converted, so that the result stays NaN.
inline std::uint64_t tablePoint(double position, double lastPosition) {
    return position > 0.0 && position < lastPosition ? static_cast<std::uint64_t>(position) : 0;
}

// The curve at v, linearly interpolated between points, held at the end
// values outside the table.
inline double lookup(const TriodeTransferTable& table, double v) {
    const double position = (v - table.start) / table.step;
    const double lastPosition = static_cast<double>(table.count - 1);
    if (position <= 0.0)
        return table.values[0];
    if (position >= lastPosition)
        return table.values[table.count - 1];
    const std::uint64_t k = tablePoint(position, lastPosition);
    const double fraction = position - static_cast<double>(k);
    return table.values[k] + fraction * (table.values[k + 1] - table.values[k]);
}

// The integral of the lookup curve from start to v: 0 at start, integral[i]
// exactly at u_i, and the straight continuations of the held end values
// outside the table.
inline double antiderivative(const TriodeTransferTable& table, double v) {
    const double offset = v - table.start;
    const double position = offset / table.step;
    const std::uint64_t last = table.count - 1;
    const double lastPosition = static_cast<double>(last);
    if (position <= 0.0)
        return offset * table.values[0];
    if (position >= lastPosition) {
        const double lastPoint = table.start + lastPosition * table.step;
        return table.integral[last] + (v - lastPoint) * table.values[last];
    }
    // Over the distance d = f x step past point k the curve rises linearly by
    // f x (values[k + 1] - values[k]); its mean there is values[k] plus half that.
    const std::uint64_t k = tablePoint(position, lastPosition);
    const double fraction = position - static_cast<double>(k);
    const double distance = fraction * table.step;
    return table.integral[k] + distance * (table.values[k] + 0.5 * fraction * (table.values[k + 1] - table.values[k]));
}

// First-order antiderivative anti-aliasing: the mean of the curve over the
// step of the drive voltage from uPrev to u. Steps shorter than a tenth of
// the point spacing take the curve at the step's middle instead, where the
// quotient of two nearly equal integrals would lose its digits.
inline double adaaValue(const TriodeTransferTable& table, double u, double uPrev) {
    const double difference = u - uPrev;
    if (std::fabs(difference) < 0.1 * table.step)
        return lookup(table, (u + uPrev) / 2.0);
    return (antiderivative(table, u) - antiderivative(table, uPrev)) / difference;
}

} // namespace fernwick
