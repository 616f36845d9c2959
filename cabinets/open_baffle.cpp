#include "cabinets/open_baffle.h"

#include <cmath>
#include <numbers>

#include "cabinets/air.h"

namespace fernwick::cabinets {

double rearShadowCorner(const OpenBack& back) { return kSpeedOfSound / (2.0 * std::numbers::pi * back.depth); }

std::size_t rearWavePaths(const OpenBack& back, double x, double y, const MicrophonePosition& capsule, SoundPath* out) {
    if (!back.open)
        return 0;
    const double edges[2] = {back.leftEdge, back.rightEdge};
    for (std::size_t side = 0; side < 2; ++side) {
        const double edge = edges[side];
        // Cone to the side panel's back edge (straight across the open back's
        // plane, depth behind the baffle), then along the panel to the front
        // edge, at the cone's height.
        const double acrossToBackEdge = std::sqrt((edge - x) * (edge - x) + back.depth * back.depth);
        const double frontEdgeToCapsuleX = capsule.x - edge;
        const double frontEdgeToCapsuleY = capsule.y - y;
        const double frontEdgeToCapsule = std::sqrt(frontEdgeToCapsuleX * frontEdgeToCapsuleX +
                                                    frontEdgeToCapsuleY * frontEdgeToCapsuleY + capsule.z * capsule.z);
        SoundPath& path = out[side];
        path.weight = -0.5;
        path.length = acrossToBackEdge + back.depth + frontEdgeToCapsule;
        path.spreading = path.length;
        path.curvatureRadius = frontEdgeToCapsule;
        path.cosArrival = cosineOffMicrophoneAxis(capsule, edge, y, 0.0);
        path.sinRadiation = 0.0;
        path.fromFront = false;
        path.shadowCorner = rearShadowCorner(back);
    }
    return 2;
}

} // namespace fernwick::cabinets
