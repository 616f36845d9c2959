#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace fernwick::test {

// Modified nodal analysis of a linear network of resistors, capacitors and
// ideal voltage sources, solved at one complex frequency s (rad/s). Node 0 is
// ground. A resistor of 0 ohms is a short (a 0 V source, so pot ends need no
// special case); an infinite one is left out. Written for the tests as the
// independent truth about a circuit: it knows the elements and Kirchhoff's
// current law, nothing about any closed form.
class NodalNetwork {
public:
    explicit NodalNetwork(std::size_t nodeCount) : nodeCount_(nodeCount) {}

    void resistor(std::size_t a, std::size_t b, double ohms) {
        if (ohms == 0.0)
            voltageSource(a, b, 0.0);
        else if (std::isfinite(ohms))
            admittances_.push_back({a, b, 1.0 / ohms, 0.0});
    }

    void capacitor(std::size_t a, std::size_t b, double farads) { admittances_.push_back({a, b, 0.0, farads}); }

    // Holds node plus at `volts` above node minus.
    void voltageSource(std::size_t plus, std::size_t minus, double volts) { sources_.push_back({plus, minus, volts}); }

    // Node voltages at frequency s, indexed by node (ground included, 0).
    std::vector<std::complex<double>> solve(std::complex<double> s) const {
        using Complex = std::complex<double>;
        // Unknowns: node voltages 1 .. n-1, then one current per source.
        const std::size_t n = nodeCount_ - 1 + sources_.size();
        std::vector<std::vector<Complex>> matrix(n, std::vector<Complex>(n + 1, Complex(0.0)));
        auto stamp = [&](std::size_t row, std::size_t column, Complex value) {
            if (row != 0 && column != 0)
                matrix[row - 1][column - 1] += value;
        };
        for (const Admittance& element : admittances_) {
            const Complex y = element.conductance + s * element.capacitance;
            stamp(element.a, element.a, y);
            stamp(element.b, element.b, y);
            stamp(element.a, element.b, -y);
            stamp(element.b, element.a, -y);
        }
        for (std::size_t k = 0; k < sources_.size(); ++k) {
            const Source& source = sources_[k];
            const std::size_t branch = nodeCount_ + k; // 1-based like the nodes
            stamp(source.plus, branch, 1.0);
            stamp(source.minus, branch, -1.0);
            stamp(branch, source.plus, 1.0);
            stamp(branch, source.minus, -1.0);
            matrix[branch - 1][n] = source.volts;
        }

        // Gaussian elimination with partial pivoting.
        for (std::size_t column = 0; column < n; ++column) {
            std::size_t pivot = column;
            for (std::size_t row = column + 1; row < n; ++row)
                if (std::abs(matrix[row][column]) > std::abs(matrix[pivot][column]))
                    pivot = row;
            std::swap(matrix[column], matrix[pivot]);
            for (std::size_t row = column + 1; row < n; ++row) {
                const Complex factor = matrix[row][column] / matrix[column][column];
                for (std::size_t k = column; k <= n; ++k)
                    matrix[row][k] -= factor * matrix[column][k];
            }
        }
        std::vector<Complex> unknowns(n);
        for (std::size_t row = n; row-- > 0;) {
            Complex sum = matrix[row][n];
            for (std::size_t k = row + 1; k < n; ++k)
                sum -= matrix[row][k] * unknowns[k];
            unknowns[row] = sum / matrix[row][row];
        }
        std::vector<Complex> voltages(nodeCount_, Complex(0.0));
        for (std::size_t node = 1; node < nodeCount_; ++node)
            voltages[node] = unknowns[node - 1];
        return voltages;
    }

private:
    struct Admittance {
        std::size_t a, b;
        double conductance; // siemens
        double capacitance; // farads
    };
    struct Source {
        std::size_t plus, minus;
        double volts;
    };
    std::size_t nodeCount_;
    std::vector<Admittance> admittances_;
    std::vector<Source> sources_;
};

} // namespace fernwick::test
