/*
 * Sends OSC cues after a delay without blocking the thread that asks. ExecuteEvent settles the
 * address and port first, then hands copies to a pool task that waits and sends. The tasks share
 * one mutex, one condition variable and the closing flag with the destructor, which uses them to
 * end the waits early. Cues can also be passed on as a signal, which sends nothing by itself.
 */
#include "app/osc/player/qarn_player_osc_callback.h"

#include "app/osc/osc_udp_client.h"
#include "player_core/interface.h"

#include <QThread>
#include <QThreadPool>

#include <exception>
#include <iostream>

namespace qarn {

namespace {

// A task keeps its thread through its whole delay, so this also limits how many cues can be
// waiting at once. A further cue begins counting its delay only when a thread becomes free.
constexpr int kSendThreads = 8;

}  // namespace

QarnPlayerOscCallback::QarnPlayerOscCallback(unsigned short defaultPort, QObject* parent)
    : QObject(parent), m_pool(std::make_shared<QThreadPool>()), m_defaultPort(defaultPort) {
  // Lets a cue travel as a signal argument through a queued connection between threads.
  qRegisterMetaType<CL::Osc>();
  m_pool->setMaxThreadCount(kSendThreads);
  m_pool->setThreadPriority(QThread::TimeCriticalPriority);
}

QarnPlayerOscCallback::~QarnPlayerOscCallback() {
  // Queued cues never start; waiting ones wake, see the flag and end unsent.
  m_pool->clear();
  {
    // The flag is set under the mutex so that a task cannot test it, miss the wake-up and then
    // sleep. The lock is released before waitForDone(), since the tasks need it to finish.
    std::scoped_lock lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  // Tasks use this object's members, so none may still be running when those are destroyed.
  m_pool->waitForDone();
}

void QarnPlayerOscCallback::ExecuteEvent(const CL::Osc& cue, unsigned delayMilliseconds) {
  QHostAddress address = m_defaultAddress;
  quint16 port = m_defaultPort;
  // Without an interface the cue goes to the default destination, and the test for playing is
  // skipped as well.
  if (m_interface) {
    try {
      const CL::NetworkPath& network = m_interface->GetNetwork(cue.osc_properties().NetworkId());
      // A destination that names no IP address, or a port no UDP packet can carry, is
      // refused: sent anyway it would vanish, or reach whatever listens on the port
      // cut to 16 bits.
      address = QHostAddress(QString::fromStdString(network.IpAddress()));
      if (address.isNull()) {
        std::cerr << "OSC cue not sent: the network destination " << network.NetworkId() << " has no IP address (\""
                  << network.IpAddress() << "\")\n";
        return;
      }
      // Tested at full width before the cast: 65537 would otherwise become port 1.
      if (network.Port() < 1 || network.Port() > 65535) {
        std::cerr << "OSC cue not sent: the network destination " << network.NetworkId() << " has port "
                  << network.Port() << ", outside 1 to 65535\n";
        return;
      }
      port = static_cast<quint16>(network.Port());
    } catch (const std::exception& e) {
      // Both values are reset so that a failed lookup cannot leave a mix of the cue's destination
      // and the default one.
      address = m_defaultAddress;
      port = m_defaultPort;
      std::cerr << "Unable to fully configure OSC Send command: " << e.what()
                << ". Using default values of localhost:" << m_defaultPort << "\n";
    }
    // Checked when the cue is handed over, not again after its delay: stopping the player later
    // does not cancel a waiting cue.
    if (!m_interface->GetIsPlaying()) {
      return;
    }
  }
  sendLater(QString::fromStdString(cue.osc_properties().Message()), address, port,
            std::chrono::milliseconds(delayMilliseconds));
}

void QarnPlayerOscCallback::EnqueueEvent(const CL::Osc& cue, unsigned delayMilliseconds) {
  emit enqueueOscCommand(cue, delayMilliseconds);
}

void QarnPlayerOscCallback::SetDefaultDestinationPort(unsigned short port) { m_defaultPort = port; }

void QarnPlayerOscCallback::setInterface(std::shared_ptr<Interface> interface) { m_interface = std::move(interface); }

void QarnPlayerOscCallback::releaseInterface() { m_interface.reset(); }

void QarnPlayerOscCallback::sendLater(const QString& text, const QHostAddress& address, quint16 port,
                                      std::chrono::milliseconds delay) {
  m_pool->start([this, text, address, port, delay] {
    {
      std::unique_lock lock(m_mutex);
      // Returns true as soon as closing is set, even with a delay of 0, and false when the delay
      // has run out. The inner scope then frees the mutex, so sending does not hold up other cues.
      if (m_wake.wait_for(lock, delay, [this] { return m_closing; })) {
        return;
      }
    }
    // Made inside the task because a Qt socket belongs to the thread that creates it.
    osc::OscUdpClient client;
    const bool sent = client.send(text, address, port);
    // Held while emitting, so nothing is reported once destruction has begun.
    std::scoped_lock lock(m_mutex);
    if (sent && !m_closing) {
      emit OutgoingNotification();
    }
  });
}

}  // namespace qarn
