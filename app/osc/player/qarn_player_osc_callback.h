#pragma once
// Sends the change log's OSC cues to their network destinations. The engine hands
// cues over through EnqueueEvent (only a signal); the main controller sends them with
// ExecuteEvent, which resolves the destination on its own thread and leaves the delay
// and the send to a small pool of time-critical threads, one task per cue.
//
// Destroying the callback cancels the cues still waiting out their delay: they are
// neither sent nor reported, and destruction does not wait for their delays.
//
// A destination whose address is not an IP address, or whose port lies outside 1 to
// 65535, is refused when the cue is sent: one line on standard error, nothing sent.

#include "core/events.h"
#include "player_core/player_osc_callback.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class Interface;
class QThreadPool;

namespace qarn {

class QarnPlayerOscCallback : public QObject, public PlayerOscCallback {
  Q_OBJECT
 public:
  explicit QarnPlayerOscCallback(unsigned short defaultPort, QObject* parent = nullptr);
  ~QarnPlayerOscCallback() override;

  void ExecuteEvent(const CL::Osc& cue, unsigned delayMilliseconds) override;
  void EnqueueEvent(const CL::Osc& cue, unsigned delayMilliseconds) override;
  void SetDefaultDestinationPort(unsigned short port) override;

  void setInterface(std::shared_ptr<Interface> interface);
  void releaseInterface();

 signals:
  void enqueueOscCommand(CL::Osc cue, quint32 delayMilliseconds);
  void OutgoingNotification();

 private:
  void sendLater(const QString& text, const QHostAddress& address, quint16 port, std::chrono::milliseconds delay);

  std::shared_ptr<Interface> m_interface;
  std::shared_ptr<QThreadPool> m_pool;
  QHostAddress m_defaultAddress{QHostAddress::LocalHost};
  unsigned short m_defaultPort;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_closing = false;
};

}  // namespace qarn

Q_DECLARE_METATYPE(CL::Osc)
