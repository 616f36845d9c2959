#include "models/triode_model.h"

namespace fernwick {

TriodeOperatingPoint solveOperatingPoint(const TriodeStageConfig& config) {
    const double cathodeLoad = config.cathodeResistor * static_cast<double>(config.cathodeShareCount);
    // Rises with I: at I = 0 the tube draws its zero-bias current, at the
    // upper end the plate is below the cathode and draws nothing.
    const auto balance = [&config, cathodeLoad](double current) {
        const double cathodeVoltage = cathodeLoad * current;
        const double plateVoltage = config.supplyVoltage - config.plateResistor * current;
        return current - korenPlateCurrent(config, plateVoltage - cathodeVoltage, -cathodeVoltage);
    };
    const double current = solveBracketed(balance, 0.0, config.supplyVoltage / config.plateResistor, kSolverTolerance);
    return TriodeOperatingPoint{current, config.supplyVoltage - config.plateResistor * current, cathodeLoad * current};
}

double outputResistance(const TriodeStageConfig& config, const TriodeOperatingPoint& operatingPoint) {
    const double cathodeLoad = config.cathodeResistor * static_cast<double>(config.cathodeShareCount);
    const double vpk = config.supplyVoltage - (config.plateResistor + cathodeLoad) * operatingPoint.plateCurrent;
    const double vgk = -operatingPoint.cathodeVoltage;
    const double deltaCurrent = korenPlateCurrent(config, vpk + 0.01, vgk) - korenPlateCurrent(config, vpk - 0.01, vgk);
    // 50 x dI is the plate conductance dI / 0.02 V.
    return 1.0 / (50.0 * deltaCurrent + 1.0 / config.plateResistor);
}

} // namespace fernwick
