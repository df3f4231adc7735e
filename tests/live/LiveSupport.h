// Helpers for tests against a real PulseAudio server: test signals, feeding
// the input and recording the output with the server's own tools, reading
// samples, and a private server the test can kill and bring back.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace live {

constexpr int kFeedRate = 44100;  // the feed is s16le stereo at this rate

// Interleaved s16le stereo: a sine of `leftHz` on the left, `rightHz` on the
// right, `amplitude` peak, lasting `seconds`.
inline QByteArray StereoSine(double leftHz, double rightHz, double amplitude, double seconds) {
    const int frames = static_cast<int>(seconds * kFeedRate);
    QByteArray data(frames * 4, '\0');
    auto* out = reinterpret_cast<int16_t*>(data.data());
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kFeedRate;
        out[2 * i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * leftHz * t)));
        out[2 * i + 1] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * rightHz * t)));
    }
    return data;
}

// Sample `channel` of frame `frame` in raw PCM, in sample units (byte - 128
// for 8 bits, the signed value for 16 bits).
inline double SampleAt(const uint8_t* pcm, int frame, int channel, int channels, int bits) {
    if (bits == 8) return static_cast<double>(pcm[frame * channels + channel]) - 128.0;
    const uint8_t* p = pcm + 2 * (frame * channels + channel);
    return static_cast<double>(static_cast<int16_t>(p[0] | (p[1] << 8)));
}

inline std::vector<double> Channel(const uint8_t* pcm, int frames, int channel, int channels,
                                   int bits) {
    std::vector<double> x(frames);
    for (int i = 0; i < frames; ++i) x[i] = SampleAt(pcm, i, channel, channels, bits);
    return x;
}

inline double Peak(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX) {
    double p = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Indexes where the signal rises through zero, with a hysteresis of
// `threshold` so noise near zero does not count.
inline std::vector<size_t> RisingCrossings(const std::vector<double>& x, double threshold,
                                           size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<size_t> at;
    bool low = false;
    for (size_t i = from; i < std::min(to, x.size()); ++i) {
        if (x[i] < -threshold) low = true;
        if (low && x[i] > threshold) {
            at.push_back(i);
            low = false;
        }
    }
    return at;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// pacat playing `signal` (s16le stereo, kFeedRate) into sink `sink`.
inline bool StartFeed(QProcess& p, const QString& file, const QByteArray& signal,
                      const QString& sink = QStringLiteral("srcsink")) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(signal) != signal.size()) return false;
    f.close();
    p.start(QStringLiteral("pacat"),
            {QStringLiteral("-d"), sink, QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
             QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
             // A generous buffer: the feed must not starve on a busy machine
             // (with 200 ms, pacat held up for longer left gaps in the input).
             QStringLiteral("--latency-msec=1000"), file});
    return p.waitForStarted(3000);
}

// parec recording the monitor of `sink` as s16le stereo at kFeedRate into `file`.
inline bool StartRecording(QProcess& p, const QString& file,
                           const QString& sink = QStringLiteral("testsink")) {
    p.setStandardOutputFile(file);
    p.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
             QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
             QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    return p.waitForStarted(3000);
}

// Where the sound server skipped whole cycles of a recording (s16le stereo
// at kFeedRate): runs of exact digital silence on both channels, at least
// `minFrames` long, that are not one of the signal's own silences
// (`ownFrames` long, give or take a few samples where the sine itself is 0).
// When the machine holds its real-time threads up longer than a cycle,
// PipeWire's graph skips its clients and every sink plays whole cycles of
// silence, the feed's as well as the program's, with no client at fault.
// The start of each run with sound on both sides, in seconds from the
// recording's start.
inline std::vector<double> ServerSkips(const QByteArray& recording, int ownFrames, int minFrames = 1000) {
    const auto* x = reinterpret_cast<const int16_t*>(recording.constData());
    const int frames = recording.size() / 4;
    std::vector<double> at;
    int run = 0;
    bool sound = false;  // silence before the first sound is not a skip; nor is it after the last
    for (int i = 0; i < frames; ++i) {
        if (x[2 * i] == 0 && x[2 * i + 1] == 0) {
            ++run;
            continue;
        }
        if (sound && run >= minFrames && std::abs(run - ownFrames) > 4)
            at.push_back(static_cast<double>(i - run) / kFeedRate);
        sound = true;
        run = 0;
    }
    return at;
}

// `x` (one channel of a signal with no silence of its own) without the
// stretches where the server skipped whole cycles of it: runs of exact zeros
// that are a whole number of the test server's 1024-frame graph cycles at
// kFeedRate. A stream at a lower rate sees a cycle as `quantum` =
// 1024 * rate / kFeedRate frames, and the server's resampler and its
// conversion to fewer bits blur each run by up to `slack` frames at the
// edges and `floor` in level. `removed` counts the runs.
inline std::vector<double> WithoutServerSkips(const std::vector<double>& x, int& removed,
                                              size_t quantum = 1024, size_t slack = 0, double floor = 0) {
    auto wholeCycles = [&](size_t run) {
        const size_t cycles = (run + quantum / 2) / quantum;
        return cycles >= 1 && run + slack >= cycles * quantum && run <= cycles * quantum + slack;
    };
    std::vector<double> kept;
    kept.reserve(x.size());
    removed = 0;
    size_t i = 0;
    while (i < x.size()) {
        size_t j = i;
        while (j < x.size() && std::fabs(x[j]) <= floor) ++j;
        const size_t run = j - i;
        if (wholeCycles(run) && i > 0 && j < x.size()) {
            ++removed;
        } else {
            kept.insert(kept.end(), x.begin() + static_cast<long>(i), x.begin() + static_cast<long>(j));
        }
        if (j < x.size()) kept.push_back(x[j]);
        i = j + 1;
    }
    return kept;
}

// The stretches [from, to) of `x` where the server skipped whole cycles:
// runs within `floor` of silence that are a whole number of `quantum`
// frames, give or take `slack` (see WithoutServerSkips), with sound before
// and after them. At most four cycles: a whole block of the program's is
// longer, and its silence is no server's.
inline std::vector<std::pair<size_t, size_t>> ServerSkipRuns(const std::vector<double>& x, size_t quantum,
                                                             size_t slack, double floor) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t i = 0;
    while (i < x.size()) {
        if (std::fabs(x[i]) > floor) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < x.size() && std::fabs(x[j]) <= floor) ++j;
        const size_t run = j - i, cycles = (run + quantum / 2) / quantum;
        if (i > 0 && j < x.size() && cycles >= 1 && cycles <= 4 && run + slack >= cycles * quantum &&
            run <= cycles * quantum + slack)
            runs.emplace_back(i, j);
        i = j;
    }
    return runs;
}

// Whether [from, to) meets one of `runs`.
inline bool Meets(const std::vector<std::pair<size_t, size_t>>& runs, size_t from, size_t to) {
    for (const auto& [a, b] : runs)
        if (a < to && b > from) return true;
    return false;
}

inline void Stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// Sets an environment variable for this process and puts it back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name.c_str(), m_old);
        else
            qunsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    bool m_had;
    QByteArray m_old;
};

// A sound server of the test's own, of the kind the shared one is
// (VANTOR_AUDIO_SERVER: PulseAudio or PipeWire), made by
// scripts/test-audio-server in the test's folder with the same two sinks,
// that can be killed and started again on the same socket. Its address is
// known before it starts. With extra `-L` modules (a PulseAudio pipe source,
// say) it is always a PulseAudio server run here.
class PrivateServer {
public:
    bool Start(const QStringList& extraModules = {}) {
        if (!extraModules.isEmpty()) return StartPulse(extraModules);
        if (m_scripted) return Script({"revive", m_dir.path()});
        if (!m_dir.isValid() || !Script({"start", "--" + Kind(), m_dir.path()})) return false;
        m_scripted = true;
        return true;
    }
    static QString Kind() { return qEnvironmentVariable("VANTOR_AUDIO_SERVER", "pulseaudio"); }
    static bool PipeWire() { return Kind() == QLatin1String("pipewire"); }
    // Kills the server clients talk to at once.
    void Kill() {
        if (m_scripted)
            Script({"kill", m_dir.path()});
        else
            live::Stop(m_server);
    }
    bool Pactl(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", Address());
        p.setProcessEnvironment(env);
        p.start("pactl", args);
        const bool ok = p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return ok;
    }
    // Loads a module (its name, then its arguments); answers its index, -1
    // when it failed.
    int LoadModule(const QStringList& moduleAndArgs) {
        QString index;
        if (!Pactl(QStringList{"load-module"} + moduleAndArgs, &index)) return -1;
        bool ok = false;
        const int n = index.toInt(&ok);
        return ok ? n : -1;
    }
    bool UnloadModule(int index) { return index >= 0 && Pactl({"unload-module", QString::number(index)}); }
    QString Address() const { return "unix:" + m_dir.path() + "/run/pulse/native"; }
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    ~PrivateServer() {
        if (m_scripted)
            Script({"stop", m_dir.path()});
        else
            live::Stop(m_server);
    }

private:
    static bool Script(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral(VANTOR_SOURCE_DIR "/scripts/test-audio-server"), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool StartPulse(const QStringList& extraModules) {
        if (!m_dir.isValid()) return false;
        const QString d = m_dir.path();
        QDir().mkpath(d + "/run/pulse");
        QDir().mkpath(d + "/state");
        QDir().mkpath(d + "/home");
        QFile::setPermissions(d + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(d + "/run/pulse",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", d + "/home");
        env.insert("PULSE_STATE_PATH", d + "/state");
        env.insert("PULSE_RUNTIME_PATH", d + "/run/pulse");
        env.insert("XDG_RUNTIME_DIR", d + "/run");
        env.remove("PULSE_SERVER");
        m_server.setProcessEnvironment(env);
        m_server.setStandardOutputFile(d + "/pulse.stdout", QIODevice::Append);
        m_server.setStandardErrorFile(d + "/pulse.stdout", QIODevice::Append);
        const QString sinkFormat = "format=s16le rate=44100 channels=2";
        QStringList args = {"-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                            "--exit-idle-time=-1", "--disallow-exit=yes", "--realtime=no",
                            "--high-priority=no", "--log-target=file:" + d + "/pulse.log",
                            "-L", "module-native-protocol-unix socket=" + d + "/run/pulse/native" +
                                      " auth-anonymous=1",
                            "-L", "module-pipe-sink sink_name=testsink file=" + d +
                                      "/sink.fifo " + sinkFormat + " use_system_clock_for_timing=yes",
                            "-L", "module-pipe-sink sink_name=srcsink file=" + d +
                                      "/srcsink.fifo " + sinkFormat + " use_system_clock_for_timing=yes"};
        for (const QString& m : extraModules) args << "-L" << m;
        m_server.start("pulseaudio", args);
        if (!m_server.waitForStarted(3000)) return false;
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            up = Pactl({"info"});
            if (!up) QThread::msleep(25);
        }
        return up && Pactl({"set-default-sink", "testsink"}) &&
               Pactl({"set-default-source", "srcsink.monitor"});
    }

    QTemporaryDir m_dir{QDir::tempPath() + "/vantor-live-XXXXXX"};
    QProcess m_server;        // a PulseAudio server run here
    bool m_scripted = false;  // a server made by the script
};

}  // namespace live
