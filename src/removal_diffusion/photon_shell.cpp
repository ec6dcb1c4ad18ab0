#include "removal_diffusion/photon_shell.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tessaro {

namespace {

// (energy eV, a, b) of B = 1 + a tau^b through the water sphere's 3 and 10 mfp dose build-up.
constexpr std::array<std::array<double, 3>, 3> kDefaultFit{{
    {0.662e6, 0.74963, 1.6318},
    {1.25e6, 0.71909, 1.34118},
    {6.0e6, 0.46259, 0.97813},
}};

constexpr double kFirstLog = -11.512925464970229;  // ln 1e-5
constexpr double kLastLog = 4.605170185988092;     // ln 100: past it nothing reaches the surface
constexpr std::size_t kPoints = 160;
constexpr double kStep = (kLastLog - kFirstLog) / (kPoints - 1);

}  // namespace

double default_photon_buildup(double energy_ev, double tau) {
  const double x = std::log(energy_ev);
  double a = kDefaultFit.front()[1], b = kDefaultFit.front()[2];
  if (x >= std::log(kDefaultFit.back()[0])) {
    a = kDefaultFit.back()[1];
    b = kDefaultFit.back()[2];
  } else {
    for (std::size_t i = 0; i + 1 < kDefaultFit.size(); ++i) {
      const double x0 = std::log(kDefaultFit[i][0]), x1 = std::log(kDefaultFit[i + 1][0]);
      if (x >= x0 && x < x1) {
        const double f = (x - x0) / (x1 - x0);
        a = kDefaultFit[i][1] + f * (kDefaultFit[i + 1][1] - kDefaultFit[i][1]);
        b = kDefaultFit[i][2] + f * (kDefaultFit[i + 1][2] - kDefaultFit[i][2]);
      }
    }
  }
  return tau > 0.0 ? 1.0 + a * std::pow(tau, b) : 1.0;
}

Result<double> photon_buildup(const std::optional<BuildupModel>& model, double energy_ev, double tau) {
  if (!model) return default_photon_buildup(energy_ev, tau);
  Result<double> b = buildup_factor_at(*model, energy_ev, tau);
  if (!b && b.error().kind == ErrorKind::BuildupEnergyOutOfRange) return default_photon_buildup(energy_ev, tau);
  return b;
}

Result<ShellKernel> ShellKernel::make(const std::optional<BuildupModel>& model, double energy_ev) {
  ShellKernel k;
  std::array<double, kPoints> f{};  // B exp(-t) at the grid points (the integrand in ln t)
  for (std::size_t i = 0; i < kPoints; ++i) {
    const double t = std::exp(kFirstLog + kStep * static_cast<double>(i));
    // Tables answer to 40 mean free paths; past them exp(-t) leaves nothing of the flux to build up.
    Result<double> b = photon_buildup(model, energy_ev, std::min(t, kGpMaxDepthMfp));
    if (!b) return std::move(b).error();
    f[i] = *b * std::exp(-t);
  }
  k.b0_ = f[0] * std::exp(std::exp(kFirstLog));
  k.tail_.assign(kPoints, 0.0);
  for (std::size_t i = kPoints - 1; i-- > 0;) k.tail_[i] = k.tail_[i + 1] + 0.5 * (f[i] + f[i + 1]) * kStep;
  return k;
}

double ShellKernel::tail(double tau) const {
  const double x = std::log(tau);
  if (x >= kLastLog) return 0.0;
  if (x <= kFirstLog) return tail_.front() + b0_ * (kFirstLog - x);
  const double u = (x - kFirstLog) / kStep;
  const auto i = static_cast<std::size_t>(u);
  const double w = u - static_cast<double>(i);
  return tail_[i] + w * (tail_[i + 1] - tail_[i]);
}

double ShellKernel::flux(double r, double outer_radius, double tau) const {
  const double near = outer_radius - r;
  if (r <= 0.0) return 0.0;
  const double mu = near > 0.0 ? tau / near : 0.0;
  if (mu <= 0.0) {  // nothing attenuates: the bare shell, with the build-up at tau = 0
    return b0_ * std::log((outer_radius + r) / near) / (8.0 * std::numbers::pi * r * outer_radius);
  }
  return (tail(tau) - tail(mu * (outer_radius + r))) / (8.0 * std::numbers::pi * r * outer_radius);
}

}  // namespace tessaro
