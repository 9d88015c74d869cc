/* What each repair status is called, in French and Arabic: the till's page
   and the cloud service's owner page both read these, so a status is named
   in one place. No imports: the owner page loads this module alone. */
export const STATUS_NAMES = {
  fr: {
    DEPOSITED: 'Déposé',
    QUEUED: "En file d'attente",
    IN_PROGRESS: 'En cours',
    WAITING_PART: 'Attente pièce',
    COMPLETED: 'Terminé',
    PICKED_UP: 'Récupéré',
    NOT_REPAIRED: 'Non réparé',
  },
  ar: {
    DEPOSITED: 'مودع',
    QUEUED: 'في الانتظار',
    IN_PROGRESS: 'قيد التصليح',
    WAITING_PART: 'انتظار قطعة',
    COMPLETED: 'منتهي',
    PICKED_UP: 'مستلم',
    NOT_REPAIRED: 'لم يُصلَّح',
  },
};
